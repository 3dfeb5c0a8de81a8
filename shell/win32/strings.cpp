/*
 * Converts between UTF-8 and UTF-16 with the system's conversion calls, and turns error codes into
 * the system's text with the line end trimmed.
 */
#include "shell/win32/strings.hpp"

#include <windows.h>

namespace qb::shell::win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // Two passes: the first call only measures, and the second fills a string of exactly that many
  // units. If measuring fails, n is 0 and the result is empty.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  // Strips the trailing CR, LF and spaces the system text ends with: "Access is denied.\r\n"
  // becomes "Access is denied.".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  // Also covers a code the system has no text for: 1234 gives "error 1234".
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

}  // namespace qb::shell::win32
