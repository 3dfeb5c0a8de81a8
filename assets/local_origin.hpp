#pragma once
// The local origin: answers the engine's requests for http://kavri.localhost/...
// (https://... for a webview with the HTTPS-scheme option) from the asset bundle.
// Requests arrive in their canonical form, "kavri://localhost/sw.js": the shell's
// request routing rewrites the engine's URL before the handler sees it.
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

// The path of a canonical request URL: what follows "kavri://localhost" up to the
// first "?" or "#"; empty for any other URL.
std::string_view request_path(std::string_view canonical_url);

class LocalOriginHandler {
 public:
  LocalOriginHandler(const AssetBundle& bundle, std::string webview_origin,
                     http::Headers extra_headers = {}, asio::thread_pool* pool = nullptr);

  // Starts answering the request on a worker thread and returns at once. Only
  // the URL of the request is used; method, headers and body are ignored.
  void handle(const http::Request& request, http::Responder done) const;
  void handle(std::string request_url, http::Responder done) const;

  // The response for a canonical request URL, built on the calling thread.
  [[nodiscard]] http::Response respond(std::string_view request_url) const;

  [[nodiscard]] const std::string& webview_origin() const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
  asio::thread_pool* pool_;  // null: worker_pool(), first made by the first request, so
                             // that the program's start does not wait for its threads
};

}  // namespace qb::assets
