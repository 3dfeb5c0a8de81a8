#include "shell/chromium/framing.hpp"

namespace qb::shell::chromium {

void NulFramer::feed(std::string_view bytes, const std::function<void(std::string message)>& on_message) {
  for (;;) {
    const auto nul = bytes.find('\0');
    if (nul == std::string_view::npos) break;
    if (buffer_.empty()) {
      on_message(std::string(bytes.substr(0, nul)));
    } else {
      buffer_.append(bytes.substr(0, nul));
      std::string message;
      message.swap(buffer_);
      on_message(std::move(message));
    }
    bytes.remove_prefix(nul + 1);
  }
  buffer_.append(bytes);
}

}  // namespace qb::shell::chromium
