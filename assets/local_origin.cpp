#include "assets/local_origin.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <exception>
#include <memory>
#include <mutex>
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

// Everything about the answer for a file but its body is the same every time, so it
// is made once, on the first request for that file: the headers, and whether a
// request path that is exactly the file's key resolves to that file.
struct Prepared {
  std::once_flag once;
  const Bytes* content = nullptr;  // the bundle's decoded file; null when damaged
  http::Headers headers;
  bool exact = false;
};

struct LocalOriginHandler::State {
  const AssetBundle* bundle;
  std::string origin;
  http::Headers extra_headers;
  std::unique_ptr<Prepared[]> prepared;  // one per bundle entry

  http::Headers headers_for(std::string_view content_type) const {
    http::Headers headers;
    headers.append(std::string(texts::kAllowOriginHeader), origin);
    headers.append(std::string(texts::kContentTypeHeader), std::string(content_type));
    for (const http::Header& h : extra_headers) headers.append(h.name, h.value);
    return headers;
  }

  const Prepared& prepare(std::size_t index) const {
    Prepared& p = prepared[index];
    std::call_once(p.once, [&] {
      p.content = bundle->content(index);
      if (p.content == nullptr) return;
      const std::string_view key = bundle->entries()[index].key;
      const std::string path = decoded_request_path(key);
      p.headers = headers_for(content_type(path, *p.content));
      // True for every ordinary key; one that decoding or normalising would change
      // (a "%", a drive prefix, ...) always takes the general road.
      p.exact = normalize_asset_key(path) == key;
    });
    return p;
  }

  static http::Response ok(http::Headers headers, const Bytes& content) {
    http::Response r;
    r.status = 200;
    r.reason = "OK";
    r.headers = std::move(headers);
    r.body = content;
    return r;
  }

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
    const std::string_view path = request_path(canonical_url);
    // Nearly every request names a file by its exact key.
    if (const auto index = bundle->find(path)) {
      const Prepared& p = prepare(*index);
      if (p.exact && p.content != nullptr) return ok(p.headers, *p.content);
    }
    const Prepared* hit = nullptr;
    auto resolved = resolve_key(path, [&](const std::string& key) {
      const auto index = bundle->find(key);
      hit = index ? &prepare(*index) : nullptr;
      return hit != nullptr && hit->content != nullptr;
    });
    if (!resolved) return failure(resolved.error().message());
    // The type follows the path as the request wrote it, which may differ from the key's.
    const std::string_view type = content_type(resolved->path, *hit->content);
    return ok(
        type == *hit->headers.find(texts::kContentTypeHeader) ? hit->headers : headers_for(type),
        *hit->content);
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

LocalOriginHandler::LocalOriginHandler(const AssetBundle& bundle, std::string origin,
                                       http::Headers extra_headers, asio::thread_pool* pool)
    : state_(std::make_shared<const State>(
          State{&bundle, std::move(origin), std::move(extra_headers),
                std::make_unique<Prepared[]>(bundle.entries().size())})),
      pool_(pool) {}

void LocalOriginHandler::handle(const http::Request& request, http::Responder done) const {
  handle(request.uri, std::move(done));
}

void LocalOriginHandler::handle(std::string request_url, http::Responder done) const {
  if (!done) return;
  asio::post(pool_ != nullptr ? *pool_ : worker_pool(),
             [state = state_, url = std::move(request_url), done = std::move(done)] {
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
