#include "shell/chromium/framing.hpp"

#include <algorithm>
#include <cstring>

#include "shell/chromium/base64.hpp"

namespace qb::shell::chromium {

namespace {
// Where the text form of a body starts: right after the request's headers object.
// Inside a JSON string every quote is escaped, so these bytes are never string content.
constexpr std::string_view kPostDataText = R"(},"postData":")";
// Where the base64 entries of a body start, and how each entry opens.
constexpr std::string_view kEntriesKey = R"("postDataEntries":[)";
constexpr std::string_view kEntryOpen = R"({"bytes":")";
// The body grows in blocks that are never copied to grow; the large ones are mapped on
// their own, so each goes back to the system once it has been joined into the body.
constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

// Where `key` first occurs in `buffer` in a match that takes at least one byte from
// `old` on (the bytes just added); npos when none does.
std::size_t find_new(const std::string& buffer, std::string_view key, std::size_t old) {
  return buffer.find(key, old >= key.size() - 1 ? old - (key.size() - 1) : 0);
}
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

void NulFramer::put_bytes(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity())
      blocks_.emplace_back().reserve(std::clamp(body_size_, kFirstBlock, kLargestBlock));
    Bytes& block = blocks_.back();
    const std::size_t n = std::min(size, block.capacity() - block.size());
    block.insert(block.end(), data, data + n);
    data += n;
    size -= n;
    body_size_ += n;
  }
}

void NulFramer::reset_body() {
  entries_ = Entries::Off;
  body_taken_ = false;
  key_matched_ = 0;
  quad_.clear();
  blocks_.clear();
  body_size_ = 0;
  entry_sizes_.clear();
  entry_start_ = 0;
}

void NulFramer::give_back() {
  // The bytes of [from, to) of the body, wherever their blocks are.
  const auto span_of = [this](std::size_t from, std::size_t to) {
    Bytes out;
    out.reserve(to - from);
    std::size_t at = 0;
    for (const Bytes& block : blocks_) {
      const std::size_t lo = std::max(from, at), hi = std::min(to, at + block.size());
      if (lo < hi) out.insert(out.end(), block.begin() + (lo - at), block.begin() + (hi - at));
      at += block.size();
    }
    return out;
  };
  // Every digit taken was part of a whole quantum, and a padded one was let through
  // only when it encodes its bytes as the browser does, so encoding the bytes again
  // gives the text exactly as it came.
  std::string text;
  std::size_t from = 0;
  for (std::size_t i = 0; i < entry_sizes_.size(); ++i) {
    if (i != 0) text += ',';
    text += kEntryOpen;
    text += base64_encode(span_of(from, from + entry_sizes_[i]));
    text += '"';
    from += entry_sizes_[i];
    if (i + 1 < entry_sizes_.size() || entries_ != Entries::Close) text += '}';
  }
  switch (entries_) {
    case Entries::AfterComma:
      text += ',';
      break;
    case Entries::Key:
      if (!entry_sizes_.empty()) text += ',';
      text += kEntryOpen.substr(0, key_matched_);
      break;
    case Entries::Base64:
      if (!entry_sizes_.empty()) text += ',';
      text += kEntryOpen;
      text += base64_encode(span_of(entry_start_, body_size_));
      text += quad_;
      break;
    default:
      break;
  }
  buffer_ += text;
  reset_body();
}

bool NulFramer::take_entries(std::string_view& bytes) {
  std::size_t i = 0;
  const auto give_back_here = [&] {
    bytes.remove_prefix(i);
    give_back();
    return true;
  };
  const auto close_list = [&] {
    bytes.remove_prefix(i + 1);
    buffer_ += ']';
    entries_ = Entries::Off;
    body_taken_ = true;
    return true;
  };
  while (i < bytes.size()) {
    const char c = bytes[i];
    switch (entries_) {
      case Entries::Off:
        bytes.remove_prefix(i);
        return true;
      case Entries::Open:
        if (c == ']') return close_list();
        [[fallthrough]];
      case Entries::AfterComma:
        if (c != '{') return give_back_here();
        entries_ = Entries::Key;
        key_matched_ = 1;
        entry_start_ = body_size_;
        ++i;
        break;
      case Entries::Key:
        if (c != kEntryOpen[key_matched_]) return give_back_here();
        ++i;
        if (++key_matched_ == kEntryOpen.size()) entries_ = Entries::Base64;
        break;
      case Entries::Base64: {
        if (quad_.empty()) {
          // Whole quanta straight into the body: the bulk of every large body.
          std::uint8_t out[3 * 1024];
          std::size_t w = 0;
          const std::size_t start = i;
          while (i + 4 <= bytes.size()) {
            const int a = base64_digit(bytes[i]), b = base64_digit(bytes[i + 1]),
                      d = base64_digit(bytes[i + 2]), e = base64_digit(bytes[i + 3]);
            if ((a | b | d | e) < 0) break;
            const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | d << 6 | e);
            out[w++] = static_cast<std::uint8_t>(n >> 16);
            out[w++] = static_cast<std::uint8_t>(n >> 8);
            out[w++] = static_cast<std::uint8_t>(n);
            i += 4;
            if (w == sizeof out) {
              put_bytes(out, w);
              w = 0;
            }
          }
          put_bytes(out, w);
          if (i != start) break;
        }
        if (c == '"') {
          if (!quad_.empty()) {
            // Only a padded quantum waits for the quote; it must be the browser's.
            if (quad_.size() != 4) return give_back_here();
            const Bytes tail = base64_decode(quad_);
            if (base64_encode(tail) != quad_) return give_back_here();
            put_bytes(tail.data(), tail.size());
            quad_.clear();
          }
          entry_sizes_.push_back(body_size_ - entry_start_);
          entries_ = Entries::Close;
          ++i;
          break;
        }
        const bool padded = quad_.find('=') != std::string::npos;
        if (quad_.size() < 4 && !padded && base64_digit(c) >= 0) {
          quad_ += c;
          ++i;
          if (quad_.size() == 4) {
            const Bytes whole = base64_decode(quad_);
            put_bytes(whole.data(), whole.size());
            quad_.clear();
          }
          break;
        }
        if (quad_.size() < 4 && c == '=' && quad_.size() >= 2) {
          quad_ += c;
          ++i;
          break;
        }
        return give_back_here();
      }
      case Entries::Close:
        if (c != '}') return give_back_here();
        entries_ = Entries::Next;
        ++i;
        break;
      case Entries::Next:
        if (c == ']') return close_list();
        if (c != ',') return give_back_here();
        entries_ = Entries::AfterComma;
        ++i;
        break;
    }
  }
  bytes.remove_prefix(i);
  return false;
}

std::optional<Bytes> NulFramer::take_body() {
  if (!body_taken_) return std::nullopt;
  Bytes body;
  if (blocks_.size() == 1) {
    body = std::move(blocks_.front());
  } else {
    // Block by block, each freed once copied: the body is never held twice.
    body.reserve(body_size_);
    for (Bytes& block : blocks_) {
      body.insert(body.end(), block.begin(), block.end());
      Bytes().swap(block);
    }
  }
  reset_body();
  return body;
}

void NulFramer::feed(std::string_view bytes,
                     const std::function<void(std::string message)>& on_message) {
  while (!bytes.empty()) {
    if (skipping_ && !skip_string(bytes)) return;
    if (entries_ != Entries::Off && !take_entries(bytes)) return;
    if (bytes.empty()) return;
    const auto nul = bytes.find('\0');
    const std::string_view piece = nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
    const std::size_t old = buffer_.size();
    buffer_.append(piece);
    const std::size_t text_at =
        drop_text_ ? find_new(buffer_, kPostDataText, old) : std::string::npos;
    const std::size_t entries_at =
        take_entries_ && !entries_seen_ ? find_new(buffer_, kEntriesKey, old) : std::string::npos;
    // Only a paused request's body is taken; its method comes first in the message.
    if (entries_at < text_at && std::string_view(buffer_).substr(0, 128).find(
                                    "\"Fetch.requestPaused\"") != std::string_view::npos) {
      const std::size_t end = entries_at + kEntriesKey.size();
      buffer_.resize(end);
      bytes.remove_prefix(end - old);
      entries_seen_ = true;
      entries_ = Entries::Open;
      continue;
    }
    if (text_at != std::string::npos) {
      const std::size_t end = text_at + kPostDataText.size();
      buffer_.resize(end);
      bytes.remove_prefix(end - old);
      skipping_ = true;
      backslashes_ = 0;
      continue;
    }
    if (nul == std::string_view::npos) return;
    std::string message;
    message.swap(buffer_);
    on_message(std::move(message));
    reset_body();
    entries_seen_ = false;
    bytes.remove_prefix(nul + 1);
  }
}

}  // namespace qb::shell::chromium
