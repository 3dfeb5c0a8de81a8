// Shell-side cost of one invocation over the "ipc" custom protocol: from the request as
// the engine hands it over to the reply bytes (decode, key check, access check,
// routing, reply). Requests are prepared in batches outside the timed part, since the
// engine hands each one over already built.
#include <benchmark/benchmark.h>

#include <vector>

#include "access/access_data.hpp"
#include "bridge/bridge.hpp"

namespace {

using namespace qb;

// Given to the bridge in Setup and sent in every request's Kavri-Invoke-Key header, so each
// request presents the matching key; the native message carries the same text.
constexpr std::string_view kKey = "rW(3v&NkT!m0@<x9Lq.Z";

// Reports only "main", the label every benchmark passes, and keeps evaluated scripts observable so
// building them is not optimised away.
struct NullWebviews : bridge::WebviewAccess {
  bool has_webview(std::string_view label) const override { return label == "main"; }
  void evaluate_script(std::string_view, std::string_view, std::string script) override {
    benchmark::DoNotOptimize(script);
  }
};

// Declaration order matters: bridge holds references to access, plugins and queue, so they are
// built before it and destroyed after it.
struct Setup {
  access::AccessData access;
  bridge::PluginRegistry plugins = bridge::PluginRegistry::builtin();
  bridge::ChannelDataIpcQueue queue;
  bridge::Bridge bridge{std::string(kKey), access, false, plugins, queue};
  NullWebviews webviews;
};

// What Chromium sends for invoke("plugin:window|set_title", {title: ...}).
http::Request page_request(std::string command_path, std::string body) {
  http::Request r;
  r.method = "POST";
  r.uri = "http://ipc.localhost/" + std::move(command_path);
  r.headers = {{"Accept", "*/*"},
               {"Content-Type", "application/json"},
               {"Kavri-Callback", "3456789012"},
               {"Kavri-Error", "1234567890"},
               {"Kavri-Invoke-Key", std::string(kKey)},
               {"Origin", "https://erp.quillbrook.app"},
               {"Referer", "https://erp.quillbrook.app/login"},
               {"User-Agent",
                "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0"}};
  r.body = to_bytes(body);
  return r;
}

// Each request is moved into handle_ipc_request, so every iteration needs its own copy; copies are
// made kBatch at a time with the timer paused, and next starting at kBatch forces a refill on the
// first iteration.
void run(benchmark::State& state, const http::Request& request) {
  Setup s;
  constexpr std::size_t kBatch = 512;
  std::vector<http::Request> batch;
  std::size_t next = kBatch;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      batch.assign(kBatch, request);
      next = 0;
      state.ResumeTiming();
    }
    s.bridge.handle_ipc_request(s.webviews, "main", std::move(batch[next++]),
                                [&bytes](http::Response r) {
                                  bytes += r.body.size();
                                  benchmark::DoNotOptimize(r);
                                });
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_RefusedPluginCommand(benchmark::State& state) {
  // The path is percent-encoded as a page sends it: %3A is ":" and %7C is "|".
  run(state, page_request("plugin%3Awindow%7Cset_title", R"({"title":"Quillbrook"})"));
}
BENCHMARK(BM_RefusedPluginCommand);

void BM_ChannelFetchWithoutData(benchmark::State& state) {
  auto r = page_request("plugin%3A__KAVRI_CHANNEL__%7Cfetch", "{}");
  r.headers.append("Kavri-Channel-Id", "7");
  run(state, r);
}
BENCHMARK(BM_ChannelFetchWithoutData);

void BM_RawBytesPayload64KiB(benchmark::State& state) {
  // Marked application/octet-stream, so the 64 KiB body is raw bytes, not JSON text.
  auto r = page_request("plugin%3Aevent%7Cemit", std::string(64 * 1024, 'x'));
  r.headers.set("Content-Type", "application/octet-stream");
  run(state, r);
}
BENCHMARK(BM_RawBytesPayload64KiB);

void BM_DecodingFailure(benchmark::State& state) {
  auto r = page_request("plugin%3Awindow%7Cset_title", "{}");
  // The same request without the Origin header.
  r.headers.remove("Origin");
  run(state, r);
}
BENCHMARK(BM_DecodingFailure);

// The native message channel, for comparison (reply written as script text).
void BM_NativeMessageRefused(benchmark::State& state) {
  Setup s;
  const std::string message =
      R"({"cmd":"plugin:window|set_title","callback":3456789012,"error":1234567890,)"
      R"("payload":{"title":"Quillbrook"},"options":{"customProtocolIpcBlocked":true},)"
      R"("__KAVRI_INVOKE_KEY__":"rW(3v&NkT!m0@<x9Lq.Z"})";
  // The message is built once; each call receives a string_view of it.
  for (auto _ : state)
    s.bridge.handle_native_message(s.webviews, "main", message, "https://erp.quillbrook.app/login",
                                   "");
}
BENCHMARK(BM_NativeMessageRefused);

}  // namespace

BENCHMARK_MAIN();
