#pragma once
// The DevTools pipe's framing: JSON messages, each ended by a NUL byte.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qb::shell::chromium {

class NulFramer {
 public:
  // Adds bytes read from the pipe and hands every message they complete to `on_message`,
  // in order. Only the new bytes are searched, so a message that arrives in many reads
  // costs time in proportion to its size.
  void feed(std::string_view bytes, const std::function<void(std::string message)>& on_message);
  // Bytes of a message not yet complete.
  [[nodiscard]] std::size_t pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace qb::shell::chromium
