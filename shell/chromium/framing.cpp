#include "shell/chromium/framing.hpp"

#include <cstring>

namespace qb::shell::chromium {

namespace {
// Where the text form of a body starts: right after the request's headers object.
// Inside a JSON string every quote is escaped, so these bytes are never string content.
constexpr std::string_view kPostDataText = R"(},"postData":")";
}  // namespace

bool NulFramer::skip_string(std::string_view& bytes) {
  std::size_t at = 0;
  std::size_t carry = backslashes_;
  for (;;) {
    const char* base = bytes.data();
    const void* hit = std::memchr(base + at, '"', bytes.size() - at);
    const std::size_t q = hit == nullptr
                              ? bytes.size()
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    // A NUL cannot be string content: the message is broken, and framing ends it.
    if (const void* nul = std::memchr(base + at, '\0', q - at); nul != nullptr) {
      skipping_ = false;
      backslashes_ = 0;
      bytes.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(nul) - base));
      return true;
    }
    // The backslashes right before the quote (or the end) decide whether it is escaped.
    std::size_t run = 0;
    while (run < q - at && base[q - 1 - run] == '\\') ++run;
    if (run == q - at) run += carry;
    if (q == bytes.size()) {
      backslashes_ = run;
      return false;
    }
    if (run % 2 == 0) {
      skipping_ = false;
      backslashes_ = 0;
      bytes.remove_prefix(q);  // the closing quote stays
      return true;
    }
    at = q + 1;
    carry = 0;
  }
}

void NulFramer::feed(std::string_view bytes,
                     const std::function<void(std::string message)>& on_message) {
  while (!bytes.empty()) {
    if (skipping_ && !skip_string(bytes)) return;
    const auto nul = bytes.find('\0');
    const std::string_view piece = nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
    const std::size_t old = buffer_.size();
    buffer_.append(piece);
    if (drop_text_) {
      const std::size_t from =
          old >= kPostDataText.size() - 1 ? old - (kPostDataText.size() - 1) : 0;
      if (const auto k = buffer_.find(kPostDataText, from); k != std::string::npos) {
        const std::size_t end = k + kPostDataText.size();
        buffer_.resize(end);
        bytes.remove_prefix(end - old);
        skipping_ = true;
        backslashes_ = 0;
        continue;
      }
    }
    if (nul == std::string_view::npos) return;
    std::string message;
    message.swap(buffer_);
    on_message(std::move(message));
    bytes.remove_prefix(nul + 1);
  }
}

}  // namespace qb::shell::chromium
