// A GUI program with the Windows program's own unrecoverable endings, made to meet
// one: where a GUI program would otherwise show the C runtime's error box, it must
// end with the report on standard error and the fast-fail status.
//   qb_win32_fatal_probe noexcept   an exception leaves a noexcept function
//   qb_win32_fatal_probe abort      abort() is called
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <stdexcept>

#include "app/fatal_windows.hpp"

namespace {

// The compiler sees what the probe is for and says so; it is meant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
[[gnu::noinline]] void must_not_throw(bool really) noexcept {
  if (really) throw std::runtime_error("a price list could not be read");
}
#pragma GCC diagnostic pop

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  qb::app::windows_platform::route_fatal_endings();
  if (std::wcsstr(command_line, L"noexcept")) must_not_throw(GetTickCount() != 0);
  if (std::wcsstr(command_line, L"abort")) std::abort();
  return 0;
}
