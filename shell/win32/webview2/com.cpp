/*
 * Holds the out-of-line helpers of com.hpp: copying a string into task-allocator memory and
 * turning an HRESULT into its text.
 */
#include "shell/win32/webview2/com.hpp"

#include <cstdio>
#include <cstring>

#include "shell/win32/strings.hpp"

namespace qb::webview2 {

LPWSTR task_copy(const std::wstring& text) {
  // Counts the terminator too: "ab" copies 3 wide characters.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out) std::memcpy(out, text.c_str(), bytes);
  return out;
}

std::string error_text(HRESULT hr) {
  char code[16];
  // This always writes eight upper-case hex digits, the exact form worth_retrying parses back.
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
  return shell::win32::system_message(static_cast<unsigned long>(hr)) + " (" + code + ")";
}

}  // namespace qb::webview2
