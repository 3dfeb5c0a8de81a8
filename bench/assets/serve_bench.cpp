// For each of the nine files: the whole answer of the local origin (URL path,
// lookup, headers and the file's bytes) next to the least a decode can cost
// (one-shot decode into a buffer of the exact size), and next to what an answer
// would cost if files were decoded for every request rather than kept.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <future>
#include <string>

#include "assets/bundle.hpp"
#include "assets/local_origin.hpp"

namespace {

using qb::assets::embedded_bundle;

void serve(benchmark::State& state, std::string key) {
  const qb::assets::LocalOriginHandler handler(embedded_bundle(), "https://erp.quillbrook.app");
  const std::string url = "kavri://localhost" + key;
  for (auto _ : state) {
    auto response = handler.respond(url);
    if (response.status != 200) state.SkipWithError("not served");
    benchmark::DoNotOptimize(response.body.data());
  }
}

void bare_decode(benchmark::State& state, std::string key) {
  std::span<const std::uint8_t> stream;
  for (const auto& e : embedded_bundle().entries())
    if (e.key == key) stream = e.brotli;
  const std::size_t size = embedded_bundle().read(key)->size();
  for (auto _ : state) {
    qb::Bytes out(size);
    std::size_t n = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &n, out.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The file's sizes, for the report.
  state.counters["content_bytes"] = static_cast<double>(size);
  state.counters["stored_bytes"] = static_cast<double>(stream.size());
}

// The alternative to keeping decoded files: the same prepared headers, and the
// file decoded afresh (4 KiB steps) for every answer.
void serve_decoding(benchmark::State& state, std::string key) {
  const qb::http::Headers headers{{"Access-Control-Allow-Origin", "https://erp.quillbrook.app"},
                                  {"Content-Type", "text/javascript"}};
  for (auto _ : state) {
    qb::http::Response response;
    response.status = 200;
    response.reason = "OK";
    response.headers = headers;
    auto content = embedded_bundle().read(key);
    if (!content) state.SkipWithError("not read");
    response.body = std::move(*content);
    benchmark::DoNotOptimize(response.body.data());
  }
}

void read_only(benchmark::State& state, std::string key) {
  for (auto _ : state) {
    auto content = embedded_bundle().read(key);
    benchmark::DoNotOptimize(content->data());
  }
}

// The same answer through the worker pool, waited for: adds the thread hand-off.
void serve_on_worker(benchmark::State& state) {
  const qb::assets::LocalOriginHandler handler(embedded_bundle(), "https://erp.quillbrook.app");
  for (auto _ : state) {
    std::promise<qb::http::Response> answer;
    handler.handle(std::string("kavri://localhost/sw.js"),
                   [&](qb::http::Response r) { answer.set_value(std::move(r)); });
    benchmark::DoNotOptimize(answer.get_future().get().body.data());
  }
}

const int registered = [] {
  for (const auto& e : embedded_bundle().entries()) {
    const std::string key(e.key);
    benchmark::RegisterBenchmark(("bare_decode" + key).c_str(), bare_decode, key);
    benchmark::RegisterBenchmark(("read" + key).c_str(), read_only, key);
    benchmark::RegisterBenchmark(("serve" + key).c_str(), serve, key);
    benchmark::RegisterBenchmark(("serve_decoding" + key).c_str(), serve_decoding, key);
  }
  benchmark::RegisterBenchmark("serve_on_worker/sw.js", serve_on_worker);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
