// The loop's tasks inside message loops that are not its own: the system runs one
// while a window is moved or sized or a menu is open, and the loop's wait does not
// come round until it ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_loop.hpp"

namespace qb::shell {
namespace {

constexpr UINT kRunNestedLoop = WM_APP + 10;
constexpr UINT kEndNestedLoop = WM_APP + 11;

// A window whose procedure, on kRunNestedLoop, runs a message loop of its own until
// kEndNestedLoop comes, as the system's move loop does until the mouse is let go
// (or, so that a loop that never runs its tasks fails rather than hangs, 3 s pass).
struct NestedLoopWindow {
  HWND hwnd = nullptr;
  std::atomic<bool> in_nested = false;
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NestedLoopWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == kRunNestedLoop) {
      self->in_nested = true;
      const UINT_PTR timer = SetTimer(hwnd, 1, 3000, nullptr);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kEndNestedLoop || (msg.message == WM_TIMER && msg.hwnd == hwnd)) break;
        DispatchMessageW(&msg);
      }
      KillTimer(hwnd, timer);
      self->in_nested = false;
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  NestedLoopWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = L"QbNestedLoopTest";
    RegisterClassW(&wc);
    hwnd = CreateWindowW(L"QbNestedLoopTest", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NestedLoopWindow() { DestroyWindow(hwnd); }
};

TEST(EventLoopModal, TasksRunInsideAnotherMessageLoopWhileTheLoopWaits) {
  EventLoop loop;
  NestedLoopWindow nested;
  ASSERT_NE(nested.hwnd, nullptr);
  std::vector<std::string> seen;
  // The other message loop starts from a message the loop's wait dispatches, as a
  // click on the caption does; a thread then posts tasks while it runs.
  loop.post([&] { PostMessageW(nested.hwnd, kRunNestedLoop, 0, 0); });
  std::thread poster([&] {
    while (!nested.in_nested) Sleep(5);
    for (int i = 0; i < 50; ++i)
      loop.post(
          [&, i] { seen.push_back(std::to_string(i) + (nested.in_nested ? " in" : " out")); });
    loop.post([&] { PostMessageW(nested.hwnd, kEndNestedLoop, 0, 0); });
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  poster.join();
  std::vector<std::string> inside;
  for (int i = 0; i < 50; ++i) inside.push_back(std::to_string(i) + " in");
  EXPECT_EQ(seen, inside);
}

TEST(EventLoopModal, ATaskRunningAMessageLoopOfItsOwnIsNotEnteredByOthers) {
  EventLoop loop;
  NestedLoopWindow nested;
  std::vector<std::string> seen;
  std::atomic<bool> first_running = false;
  // The first task shows what stands for a dialog: a message loop inside the task.
  loop.post([&] {
    first_running = true;
    seen.push_back("first starts");
    SendMessageW(nested.hwnd, kRunNestedLoop, 0, 0);
    seen.push_back("first ends");
  });
  std::thread poster([&] {
    while (!first_running) Sleep(5);
    loop.post([&] { seen.push_back("second"); });
    Sleep(100);  // time for the second to run, if it wrongly could
    PostMessageW(nested.hwnd, kEndNestedLoop, 0, 0);
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  poster.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"first starts", "first ends", "second"}));
}

TEST(EventLoopModal, RunUntilInsideAnotherMessageLoopStillEndsWhenDone) {
  EventLoop loop;
  NestedLoopWindow nested;
  bool done = false, in_nested_when_done = false;
  bool waited = false;
  std::thread answerer;
  // A task waiting with run_until (as the engine's start does) while the other
  // message loop runs inside that wait: its answer still comes, and the wait ends.
  loop.post([&] {
    PostMessageW(nested.hwnd, kRunNestedLoop, 0, 0);
    answerer = std::thread([&] {
      while (!nested.in_nested) Sleep(5);
      loop.post([&] {
        done = true;
        in_nested_when_done = nested.in_nested;
        PostMessageW(nested.hwnd, kEndNestedLoop, 0, 0);
      });
    });
    waited =
        loop.run_until([&] { return done; }, EventLoop::Clock::now() + std::chrono::seconds(10));
    loop.quit();
  });
  loop.run();
  answerer.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(in_nested_when_done);
}

}  // namespace
}  // namespace qb::shell
