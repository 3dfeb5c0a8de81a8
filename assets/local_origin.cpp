#include "assets/local_origin.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <exception>
#include <thread>

#include "assets/content_type.hpp"
#include "assets/resolve.hpp"
#include "assets/texts.hpp"
#include "base/url.hpp"

namespace qb::assets {

asio::thread_pool& worker_pool() {
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

std::string webview_origin(std::string_view initial_url, bool use_https_scheme) {
  const auto url = qb::url::parse(initial_url);
  if (!url || url->scheme == "data") return std::string(texts::kNullOrigin);
  if (url->scheme != "http" && url->scheme != "https") {
    return std::string(use_https_scheme ? "https://" : "http://") + url->scheme + ".localhost";
  }
  if (!url->host || url->host->kind == qb::url::HostKind::Empty) {
    return std::string(texts::kNullOrigin);
  }
  std::string origin = url->scheme + "://" + url->host->serialize();
  if (url->port && url->port != qb::url::default_port(url->scheme)) {
    origin += ':';
    origin += std::to_string(*url->port);
  }
  return origin;
}

std::string_view request_path(std::string_view canonical_url) {
  canonical_url = canonical_url.substr(0, canonical_url.find_first_of("?#"));
  if (!canonical_url.starts_with(texts::kCanonicalOrigin)) return {};
  return canonical_url.substr(texts::kCanonicalOrigin.size());
}

struct LocalOriginHandler::State {
  const AssetBundle* bundle;
  std::string origin;
  http::Headers extra_headers;

  http::Response failure(std::string text) const {
    http::Response r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.headers.append(std::string(texts::kContentTypeHeader), std::string(texts::kErrorContentType));
    r.headers.append(std::string(texts::kAllowOriginHeader), origin);
    r.body = to_bytes(text);
    return r;
  }

  http::Response respond(std::string_view canonical_url) const {
    auto asset = resolve_asset(*bundle, request_path(canonical_url));
    if (!asset) return failure(asset.error().message());
    http::Response r;
    r.status = 200;
    r.reason = "OK";
    r.headers.append(std::string(texts::kAllowOriginHeader), origin);
    r.headers.append(std::string(texts::kContentTypeHeader),
                     std::string(content_type(asset->path, asset->content)));
    for (const http::Header& h : extra_headers) r.headers.append(h.name, h.value);
    r.body = std::move(asset->content);
    return r;
  }

  // Whatever goes wrong while building the answer still ends in one answer.
  http::Response respond_safely(std::string_view url) const noexcept {
    try {
      return respond(url);
    } catch (const std::exception& e) {
      try {
        return failure(e.what());
      } catch (...) {
      }
    } catch (...) {
    }
    // Nothing could be allocated: an empty 500 is all that is left to give.
    http::Response r;
    r.status = 500;
    return r;
  }
};

LocalOriginHandler::LocalOriginHandler(const AssetBundle& bundle, std::string origin, http::Headers extra_headers,
                                       asio::thread_pool& pool)
    : state_(std::make_shared<const State>(State{&bundle, std::move(origin), std::move(extra_headers)})),
      pool_(&pool) {}

void LocalOriginHandler::handle(const http::Request& request, Completion done) const {
  handle(request.uri, std::move(done));
}

void LocalOriginHandler::handle(std::string request_url, Completion done) const {
  if (!done) return;
  asio::post(*pool_, [state = state_, url = std::move(request_url), done = std::move(done)] {
    done(state->respond_safely(url));
  });
}

http::Response LocalOriginHandler::respond(std::string_view request_url) const {
  return state_->respond_safely(request_url);
}

const std::string& LocalOriginHandler::webview_origin() const {
  return state_->origin;
}

}  // namespace qb::assets
