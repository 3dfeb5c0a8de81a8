// The costs every intercepted request pays in the shell: a hop onto the event loop
// (answers come back from worker threads), and base64 of the body for the DevTools
// pipe.
#include <benchmark/benchmark.h>

#include <thread>

#include "shell/chromium/base64.hpp"
#include "shell/event_loop.hpp"

namespace {

using qb::shell::EventLoop;

// One task posted and run on the same thread: the queue's own cost.
void BM_PostAndRun(benchmark::State& state) {
  EventLoop loop;
  for (auto _ : state) {
    loop.post([] {});
    loop.run_until([] { return false; }, EventLoop::Clock::now());
  }
}
BENCHMARK(BM_PostAndRun);

// A worker thread asking the loop thread for a value and waiting for it: the path
// of every reply that reaches the engine from a worker.
void BM_CrossThreadCall(benchmark::State& state) {
  std::atomic<EventLoop*> shared = nullptr;
  // The loop belongs to the thread that makes it, so it is made on its own thread.
  std::thread loop_thread([&] {
    EventLoop loop;
    shared = &loop;
    loop.run();
  });
  while (shared.load() == nullptr) std::this_thread::yield();
  EventLoop& loop = *shared;
  for (auto _ : state) {
    auto r = loop.call([] { return 1; });
    benchmark::DoNotOptimize(r);
  }
  loop.post([&loop] { loop.quit(); });
  loop_thread.join();
}
BENCHMARK(BM_CrossThreadCall)->UseRealTime();

void BM_Base64Encode(benchmark::State& state) {
  qb::Bytes body(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(qb::shell::chromium::base64_encode(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(4867)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  auto text =
      qb::shell::chromium::base64_encode(qb::Bytes(static_cast<std::size_t>(state.range(0)), 0x5a));
  for (auto _ : state) benchmark::DoNotOptimize(qb::shell::chromium::base64_decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(4867)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
