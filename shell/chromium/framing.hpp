#pragma once
// The DevTools pipe's framing: JSON messages, each ended by a NUL byte.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qb::shell::chromium {

class NulFramer {
 public:
  // With `drop_post_data_text`, the text form of a paused request's body ("postData",
  // which follows the request's headers) is left out as it arrives, keeping only its
  // quotes: the browser sends the same body again, exactly, as base64 entries, and
  // the text form of binary data is several times its size.
  explicit NulFramer(bool drop_post_data_text = false) : drop_text_(drop_post_data_text) {}

  // Adds bytes read from the pipe and hands every message they complete to `on_message`,
  // in order. Only the new bytes are searched, so a message that arrives in many reads
  // costs time in proportion to its size.
  void feed(std::string_view bytes, const std::function<void(std::string message)>& on_message);
  // Bytes of a message not yet complete.
  [[nodiscard]] std::size_t pending() const { return buffer_.size(); }

 private:
  // Skips string content up to its closing quote; false when all of `bytes` went.
  bool skip_string(std::string_view& bytes);

  bool drop_text_;
  bool skipping_ = false;
  std::size_t backslashes_ = 0;  // run of backslashes at the end of what was skipped
  std::string buffer_;
};

}  // namespace qb::shell::chromium
