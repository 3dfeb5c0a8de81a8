#pragma once
// The DevTools pipe's framing: JSON messages, each ended by a NUL byte.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace qb::shell::chromium {

class NulFramer {
 public:
  // With `drop_post_data_text`, the text form of a paused request's body ("postData",
  // which follows the request's headers) is left out as it arrives, keeping only its
  // quotes: the browser sends the same body again, exactly, as base64 entries, and
  // the text form of binary data is several times its size.
  //
  // With `take_post_data_entries`, the base64 entries of a paused request's body
  // ("postDataEntries", the only form that is exact) are decoded as they arrive and
  // left out of the message, which keeps an empty list in their place: the body then
  // never exists as text, a third larger than itself, in one block grown by copying.
  // take_body() hands it over while the message is being handed out. Entries in any
  // form but the browser's own ({"bytes":"<base64>"}, padded, nothing else) stay in the
  // message exactly as they came, to be read from there.
  explicit NulFramer(bool drop_post_data_text = false, bool take_post_data_entries = false)
      : drop_text_(drop_post_data_text), take_entries_(take_post_data_entries) {}

  // Adds bytes read from the pipe and hands every message they complete to `on_message`,
  // in order. Only the new bytes are searched, so a message that arrives in many reads
  // costs time in proportion to its size.
  void feed(std::string_view bytes, const std::function<void(std::string message)>& on_message);
  // Bytes of a message not yet complete.
  [[nodiscard]] std::size_t pending() const { return buffer_.size(); }

  // Inside `on_message`: the body taken out of the message being handed out, if one
  // was; in one block.
  [[nodiscard]] std::optional<Bytes> take_body();

 private:
  // Where the entries of a body stand while they are being taken.
  enum class Entries { Off, Open, AfterComma, Key, Base64, Close, Next };

  // Skips string content up to its closing quote; false when all of `bytes` went.
  bool skip_string(std::string_view& bytes);
  // Decodes entries from `bytes`; false when all of `bytes` went.
  bool take_entries(std::string_view& bytes);
  // Something else than the browser's form: the text taken so far goes back into the
  // message as it came, and the rest is read as text.
  void give_back();
  void put_bytes(const std::uint8_t* data, std::size_t size);
  void reset_body();

  bool drop_text_;
  bool take_entries_;
  bool skipping_ = false;
  std::size_t backslashes_ = 0;  // run of backslashes at the end of what was skipped
  std::string buffer_;

  Entries entries_ = Entries::Off;
  bool entries_seen_ = false;    // this message's entries were met (taken or given back)
  bool body_taken_ = false;      // and taken whole
  std::size_t key_matched_ = 0;  // of the entry's opening, {"bytes":"
  std::string quad_;             // base64 digits not yet decoded (a quantum at most)
  std::vector<Bytes> blocks_;    // the body so far
  std::size_t body_size_ = 0;
  std::vector<std::size_t> entry_sizes_;  // of the entries whose closing quote came
  std::size_t entry_start_ = 0;           // where the current entry's bytes begin
};

}  // namespace qb::shell::chromium
