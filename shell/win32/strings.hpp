#pragma once
// Text conversions at the Win32 boundary: UTF-8 inside the program, UTF-16 for
// the system, and the system's own messages for its error codes.
#include <string>
#include <string_view>

namespace qb::shell::win32 {

// Invalid input is replaced, never dropped.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's text for an error code ("Access is denied."), without the line end;
// "error <code>" when the system has none.
std::string system_message(unsigned long code);

}  // namespace qb::shell::win32
