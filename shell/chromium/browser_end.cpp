#include "shell/chromium/browser_end.hpp"

#include <charconv>

namespace qb::shell::chromium {

AfterEnd after_browser_end(const BrowserEnd& end) {
  // A browser that ends at once and cleanly, before showing any target, while the
  // profile is locked, has handed this start to the browser that holds the lock.
  if (end.clean && end.creating && !end.attached_any && end.profile_locked)
    return AfterEnd::HandedOver;
  if (end.clean) return AfterEnd::WindowsClosed;
  if (end.restarting) return AfterEnd::RestartFailed;
  if (end.windows_open) return AfterEnd::Restart;
  // At the program's start the browser dying is the first webview's failure.
  if (end.creating) return AfterEnd::CreationFailed;
  return AfterEnd::Failed;
}

std::string frame_token(std::uint64_t generation, std::string_view frame) {
  std::string token = std::to_string(generation);
  token += ':';
  token += frame;
  return token;
}

std::optional<std::string> frame_of_token(std::string_view token, std::uint64_t generation) {
  if (token.empty()) return std::string();
  const auto colon = token.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::uint64_t made_in = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + colon, made_in);
  if (error != std::errc() || end != token.data() + colon || made_in != generation)
    return std::nullopt;
  return std::string(token.substr(colon + 1));
}

}  // namespace qb::shell::chromium
