// The loop's waiting half on Windows. The loop thread is a GUI thread: while it
// waits for tasks it must keep dispatching its window messages, or its windows
// freeze and the engine's callbacks (which arrive as messages) stall. So the wait
// is on the thread's message queue and one auto-reset event together.
//
// That alone is not enough: while the user moves or sizes a window, holds its
// caption or opens its system menu, the system runs a message loop of its own
// inside the dispatch of one message, and the loop's wait does not come round
// again until the user lets go. The engine's callbacks still arrive then (they are
// window messages), but their answers would wait in the queue. So a wake also posts
// one message to a message-only window of the loop thread, which any message loop
// dispatches; its procedure runs the queued tasks.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "base/fatal.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell {
namespace {

constexpr const wchar_t* kWakeClass = L"QuillbrookLoopWake";
constexpr UINT kWakeMessage = WM_APP + 1;

class MessageQueueWaiter final : public LoopWaiter {
 public:
  MessageQueueWaiter(HANDLE event, std::function<void()> run_queued)
      : event_(event), run_queued_(std::move(run_queued)) {
    window_ = make_window();
  }
  ~MessageQueueWaiter() override {
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    CloseHandle(event_);
  }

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
  // between the loop's look at its queue and its wait is not lost. The message is
  // posted only when none is pending: a burst of posts from other threads leaves
  // one message in the thread's queue, whose size the system caps.
  void wake() override {
    SetEvent(event_);
    if (window_ == nullptr || pending_.exchange(true, std::memory_order_acq_rel)) return;
    if (!PostMessageW(window_, kWakeMessage, 0, 0)) pending_.store(false);
  }

 private:
  HWND make_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWakeClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    // Without it the loop still runs; only the system's own message loops hold
    // the tasks back until they end.
    HWND window = CreateWindowExW(0, kWakeClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWakeMessage) {
      auto* self = reinterpret_cast<MessageQueueWaiter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self) {
        // Cleared first: a post made while the tasks run sends a message again.
        self->pending_.store(false, std::memory_order_release);
        self->run_queued_();
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  void dispatch_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The loop ends through quit(), never through WM_QUIT; one that some library
      // posts is dropped rather than left to end the wait again and again.
      if (msg.message == WM_QUIT) continue;
      // Here the loop itself takes its tasks once the wait returns.
      if (msg.hwnd == window_ && msg.message == kWakeMessage) {
        pending_.store(false, std::memory_order_release);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HANDLE event_;
  std::function<void()> run_queued_;
  HWND window_ = nullptr;
  std::atomic<bool> pending_ = false;
};

}  // namespace

std::unique_ptr<LoopWaiter> LoopWaiter::make(std::function<void()> run_queued) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) {
    // Without its one event the loop cannot be woken at all, and nothing runs
    // without the loop.
    fatal("cannot create the event loop's wake event (error " + std::to_string(GetLastError()) +
          ")");
  }
  return std::make_unique<MessageQueueWaiter>(event, std::move(run_queued));
}

}  // namespace qb::shell
