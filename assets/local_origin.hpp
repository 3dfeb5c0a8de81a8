#pragma once
// The local origin: answers the engine's requests for http://kavri.localhost/...
// (https://... for a webview with the HTTPS-scheme option) from the asset bundle.
//
// Threads: `handle` only captures the URL and posts a task to a worker pool; the
// task resolves the file, decompresses it and builds the response, then calls the
// completion exactly once on that worker thread. The event-loop thread that
// calls `handle` never decompresses anything. By default the tasks run on the
// process-wide `worker_pool()`; tests and benchmarks may pass a pool of their own.
// Tasks share the handler's state, so a handler may be destroyed while its
// requests are still being answered; the bundle must outlive them (the embedded
// one lives as long as the process).
#include <asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assets/bundle.hpp"
#include "base/http.hpp"

namespace qb::assets {

// The pool that answers local-origin requests: created on first use, at least
// two threads, stopped and joined when the process ends normally.
asio::thread_pool& worker_pool();

// The origin a webview's responses allow: "null" for a data: URL, an unparsable
// URL or one without a host; "http(s)://<scheme>.localhost" for a custom scheme;
// scheme, "://", host and any non-default port for http and https.
std::string webview_origin(std::string_view initial_url, bool use_https_scheme);

// The request URL with every "http://kavri." ("https://kavri." with the option)
// replaced by "kavri://", as the handler sees it.
std::string canonical_request_url(std::string_view url, bool use_https_scheme);

// The path of a canonical request URL: what follows "kavri://localhost" up to the
// first "?" or "#"; empty for any other URL.
std::string_view request_path(std::string_view canonical_url);

// The header block handed to the engine: "Name: value\n" per header, in order,
// leaving out headers whose value the engine must not be given (control bytes
// other than tab, or bytes above "~").
std::string header_text(const http::Headers& headers);

// The reason phrase handed to the engine with a status: the standard one, or
// "OK" for a code that has none.
std::string_view engine_reason_phrase(std::uint16_t status);

class LocalOriginHandler {
 public:
  using Completion = std::function<void(http::Response)>;

  LocalOriginHandler(const AssetBundle& bundle, bool use_https_scheme, std::string webview_origin,
                     http::Headers extra_headers = {}, asio::thread_pool& pool = worker_pool());

  // Starts answering the request on a worker thread and returns at once. Only
  // the URL of the request is used; method, headers and body are ignored.
  void handle(const http::Request& request, Completion done) const;
  void handle(std::string request_url, Completion done) const;

  // The response for a request URL, built on the calling thread.
  [[nodiscard]] http::Response respond(std::string_view request_url) const;

  [[nodiscard]] const std::string& webview_origin() const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
  asio::thread_pool* pool_;
};

}  // namespace qb::assets
