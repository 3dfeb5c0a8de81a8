// The Windows-only units under Wine: the random source, the fatal-error report and
// its fast-fail ending, the context thread, and the loop's waiting half.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/platform_windows.hpp"
#include "app/startup.hpp"
#include "base/fatal.hpp"
#include "base/random.hpp"
#include "shell/event_loop.hpp"
#include "shell/win32/strings.hpp"

namespace {

using namespace std::chrono_literals;

TEST(WindowsRandom, FillsWholeBuffersWithFreshBytes) {
  // Wine has no ProcessPrng, so this runs the BCryptGenRandom road there.
  std::array<std::uint8_t, 4096> a{}, b{};
  ASSERT_TRUE(qb::os_random(a).has_value());
  ASSERT_TRUE(qb::os_random(b).has_value());
  EXPECT_NE(a, b);
  // A buffer left zero in its tail would show a short fill.
  int zero_tail = 0;
  for (std::size_t i = a.size() - 64; i < a.size(); ++i) zero_tail += a[i] == 0;
  EXPECT_LT(zero_tail, 8);
  EXPECT_TRUE(qb::os_random({}).has_value());
}

TEST(WindowsFatalDeathTest, ReportsOnStandardErrorThenFastFails) {
  // The fast-fail status, not an ordinary exit code: the report is the last thing
  // the process does.
  EXPECT_EXIT(
      qb::fatal("the disk is on fire"),
      [](int status) { return static_cast<unsigned>(status) == 0xC0000409u; },
      "fatal error: the disk is on fire\n  at .*platform_test\\.cpp:\\d+");
}

TEST(ContextThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  const DWORD caller = GetCurrentThreadId();
  DWORD worker = 0;
  ULONG_PTR low = 0, high = 0;
  std::wstring name;
  ASSERT_TRUE(qb::app::windows_platform::run_on_context_thread([&] {
    worker = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
      name = text;
      LocalFree(text);
    }
  }));
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, caller);
  EXPECT_EQ(high - low, qb::app::kContextThreadStack);
  // Systems without thread descriptions leave the name empty.
  if (!name.empty()) {
    EXPECT_EQ(name, L"generated kavri context creation");
  }
}

TEST(ExecutableFolder, IsTheFolderOfThisProgram) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::string folder = qb::app::windows_platform::executable_folder();
  EXPECT_EQ(std::filesystem::path(qb::shell::win32::widen(folder)),
            std::filesystem::path(path).parent_path());
  EXPECT_NE(folder.back(), '\\');
}

TEST(SetEnv, SetsTheProcessVariable) {
  ASSERT_TRUE(
      qb::app::windows_platform::set_env("QB_TEST_VARIABLE", "C:\\x\\\xC3\xA9").has_value());
  wchar_t value[64] = {};
  GetEnvironmentVariableW(L"QB_TEST_VARIABLE", value, 64);
  EXPECT_STREQ(value, L"C:\\x\\\u00E9");
}

// A window message sent while the loop waits inside run_until is dispatched there,
// and the loop still sees its own tasks.
TEST(Win32EventLoop, DispatchesWindowMessagesWhileWaitingInRunUntil) {
  qb::shell::EventLoop loop;
  static std::atomic<int> received = 0;
  received = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_APP + 7) ++received;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QbLoopTestWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);

  std::thread poster([&] {
    std::this_thread::sleep_for(30ms);
    PostMessageW(hwnd, WM_APP + 7, 0, 0);
  });
  EXPECT_TRUE(
      loop.run_until([] { return received.load() == 1; }, qb::shell::EventLoop::Clock::now() + 5s));
  poster.join();

  // Tasks and messages interleave: both reach the waiting loop.
  bool task_ran = false;
  std::thread both([&] {
    PostMessageW(hwnd, WM_APP + 7, 0, 0);
    loop.post([&] { task_ran = true; });
  });
  EXPECT_TRUE(loop.run_until([&] { return task_ran && received.load() == 2; },
                             qb::shell::EventLoop::Clock::now() + 5s));
  both.join();
  DestroyWindow(hwnd);
}

// Wakes from another thread right around the loop's look at its queue are never
// lost: every one of many posts is run promptly.
TEST(Win32EventLoop, WakesBetweenCheckAndWaitAreKept) {
  qb::shell::EventLoop loop;
  std::atomic<int> ran = 0;
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) {
      loop.post([&] { ++ran; });
      if (i % 100 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  const auto start = qb::shell::EventLoop::Clock::now();
  EXPECT_TRUE(loop.run_until([&] { return ran.load() == 2000; }, start + 10s));
  EXPECT_LT(qb::shell::EventLoop::Clock::now() - start, 5s);
  poster.join();
}

}  // namespace
