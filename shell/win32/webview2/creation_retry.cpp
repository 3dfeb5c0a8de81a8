/*
 * Reads the HRESULT back out of an error text and decides from it whether creation is tried again.
 */
#include "shell/win32/webview2/creation_retry.hpp"

#include <windows.h>

#include <charconv>

namespace qb::webview2 {

bool worth_retrying(std::string_view error) {
  // The text ends with the code: "… (0x8007139F)".
  constexpr std::string_view kOpen = " (0x";
  // At least 13 characters are needed: " (0x", eight digits and ")".
  if (error.size() < kOpen.size() + 9 || !error.ends_with(')')) return false;
  const std::string_view digits = error.substr(error.size() - 9, 8);
  if (error.substr(error.size() - 9 - kOpen.size(), kOpen.size()) != kOpen) return false;
  unsigned long code = 0;
  const auto [end, why] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
  if (why != std::errc() || end != digits.data() + digits.size()) return false;
  // For "... (0x80004005)" the code has its high bit set, so FAILED holds and the result is true.
  // For "(0x00000001)" FAILED does not hold, so the result is false.
  const auto hr = static_cast<HRESULT>(code);
  return FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && hr != E_ABORT;
}

}  // namespace qb::webview2
