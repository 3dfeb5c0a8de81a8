// The loop's waiting half on Windows. The loop thread is a GUI thread: while it
// waits for tasks it must keep dispatching its window messages, or its windows
// freeze and the engine's callbacks (which arrive as messages) stall. So the wait
// is on the thread's message queue and one auto-reset event together.
#include <windows.h>

#include <string>

#include "base/fatal.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell {
namespace {

class MessageQueueWaiter final : public LoopWaiter {
 public:
  explicit MessageQueueWaiter(HANDLE event) : event_(event) {}
  ~MessageQueueWaiter() override { CloseHandle(event_); }

  void wait(std::optional<Clock::time_point> deadline) override {
    DWORD timeout = INFINITE;
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return;
      // Rounded up: waking a little late is harmless, waking early spins.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeout = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
    }
    // MWMO_INPUTAVAILABLE: messages already in the queue (seen but not removed by
    // an earlier peek) end the wait too, not only new ones.
    const DWORD result =
        MsgWaitForMultipleObjectsEx(1, &event_, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0 + 1) dispatch_messages();
  }

  // The event stays signalled until the next wait takes it, so a wake that comes
  // between the loop's look at its queue and its wait is not lost.
  void wake() override { SetEvent(event_); }

 private:
  static void dispatch_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The loop ends through quit(), never through WM_QUIT; one that some library
      // posts is dropped rather than left to end the wait again and again.
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HANDLE event_;
};

}  // namespace

std::unique_ptr<LoopWaiter> LoopWaiter::make() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) {
    // Without its one event the loop cannot be woken at all, and nothing runs
    // without the loop.
    fatal("cannot create the event loop's wake event (error " + std::to_string(GetLastError()) +
          ")");
  }
  return std::make_unique<MessageQueueWaiter>(event);
}

}  // namespace qb::shell
