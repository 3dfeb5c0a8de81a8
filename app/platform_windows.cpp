/*
 * Windows start-up helpers: running the context work on a named thread with a reserved 8 MiB
 * stack, finding the executable's folder, setting environment variables through the wide-character
 * API, and choosing the strongest DPI-awareness call the system offers. Functions that older
 * systems lack are looked up by name at run time, so the program still loads where they are
 * missing, and each missing one simply makes its caller skip that step.
 */
#include "app/platform_windows.hpp"

#include <process.h>
#include <windows.h>

#include "app/startup.hpp"
#include "base/path.hpp"
#include "shell/win32/strings.hpp"

namespace qb::app::windows_platform {

using shell::win32::system_message;
using shell::win32::widen;

namespace {

// Uses a module already loaded, or else loads it from the system folder only, so no other folder
// on the search path is consulted; a missing module or function gives null, which every caller
// tests.
template <class F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Points at the caller's function, which stays alive because run_on_context_thread waits for the
// thread to end.
struct ThreadStart {
  const std::function<void()>* work;
};

unsigned __stdcall context_thread(void* arg) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems (and Wine)
  // simply keep the thread unnamed.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (auto describe =
          system_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription"))
    describe(GetCurrentThread(), widen(kContextThreadName).c_str());
  (*static_cast<ThreadStart*>(arg)->work)();
  return 0;
}

}  // namespace

bool run_on_context_thread(const std::function<void()>& work) {
  ThreadStart start{&work};
  // STACK_SIZE_PARAM_IS_A_RESERVATION: the whole 8 MiB is reserved for the thread,
  // not merely committed up front within the executable's default reservation.
  const auto handle =
      _beginthreadex(nullptr, static_cast<unsigned>(kContextThreadStack), context_thread, &start,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // _beginthreadex reports failure as 0, not as an invalid handle value.
  if (handle == 0) return false;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

std::string executable_folder() {
  // Starts at MAX_PATH and doubles: a result equal to the buffer size means the name was cut, so a
  // 300-character path is cut at 260 and fits at 520.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      // Unreachable in practice; the current folder is the best guess left.
      path.resize(GetCurrentDirectoryW(0, nullptr));
      // The first call gives the length with its terminator, the second the length without it, so
      // this resize drops the trailing null.
      path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
      return shell::win32::narrow(path);
    }
    if (n < path.size()) {
      path.resize(n);
      return qb::path::parent(shell::win32::narrow(path));
    }
    path.resize(path.size() * 2);
  }
}

std::expected<void, std::string> set_env(const std::string& name, const std::string& value) {
  if (!SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()))
    return std::unexpected(system_message(GetLastError()));
  return {};
}

// Each call is tried only when the one before is absent or fails, so the first success decides the
// result.
DpiAwareness set_dpi_awareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  if (auto set_context =
          system_function<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then _PER_MONITOR_AWARE.
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
      return DpiAwareness::PerMonitorV2;
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3))))
      return DpiAwareness::PerMonitor;
  }
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  if (auto set_awareness =
          system_function<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(set_awareness(2)))
      return DpiAwareness::PerMonitor;  // PROCESS_PER_MONITOR_DPI_AWARE
  }
  using SetAwareFn = BOOL(WINAPI*)();
  if (auto set_aware = system_function<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) {
    if (set_aware()) return DpiAwareness::System;
  }
  return DpiAwareness::None;
}

}  // namespace qb::app::windows_platform
