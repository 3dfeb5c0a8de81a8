#include "bridge/json_check.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace qb::bridge {

namespace {

// One pass over the text. Each step answers false as soon as the text is anything but
// what the reader certainly accepts; the caller then asks the reader itself.
class Checker {
 public:
  explicit Checker(ByteView text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool run() {
    // The reader skips a byte-order mark and refuses a broken one: its to judge.
    if (p_ != end_ && *p_ == 0xEF) return false;
    for (;;) {
      if (!value()) return false;
      // After a whole value: close what it ends, until a comma asks for the next one.
      for (;;) {
        space();
        if (open_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const bool object = open_.back();
        if (*p_ == ',') {
          ++p_;
          if (object && !key()) return false;
          break;
        }
        if (*p_ != (object ? '}' : ']')) return false;
        ++p_;
        open_.pop_back();
      }
    }
  }

 private:
  static bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A value. Arrays and objects are only opened here, the loop in run() goes on
  // inside them: nesting costs one entry of `open_`, never a frame of the stack.
  bool value() {
    for (;;) {
      space();
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          ++p_;
          space();
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            return true;
          }
          open_.push_back(object);
          if (object && !key()) return false;
          continue;
        }
        case '"':
          return string();
        case 't':
          return literal("true");
        case 'f':
          return literal("false");
        case 'n':
          return literal("null");
        default:
          return number();
      }
    }
  }

  // A member's key and its colon; its value follows.
  bool key() {
    space();
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    for (const char c : word)
      if (*p_++ != static_cast<std::uint8_t>(c)) return false;
    return true;
  }

  // The grammar, and a value the reader can hold: it reads every number as a double
  // when it is no 64-bit integer and refuses one that overflows. A number below 10^308
  // never does; for anything larger the reader decides.
  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    bool nonzero = false;
    std::int64_t magnitude = 0;  // decimal exponent of the first digit that is not 0
    if (*p_ == '0') {
      ++p_;
    } else if (digit(*p_)) {
      const auto* start = p_;
      while (p_ != end_ && digit(*p_)) ++p_;
      nonzero = true;
      magnitude = (p_ - start) - 1;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      const auto* start = ++p_;
      for (; p_ != end_ && digit(*p_); ++p_) {
        if (!nonzero && *p_ != '0') {
          nonzero = true;
          magnitude = -(p_ - start) - 1;
        }
      }
      if (p_ == start) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      const auto* start = p_;
      std::int64_t exponent = 0;
      for (; p_ != end_ && digit(*p_); ++p_)
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
      if (p_ == start) return false;
      magnitude += negative ? -exponent : exponent;
    }
    return !nonzero || magnitude < 308;
  }

  // Four hex digits of a \u escape.
  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t c = *p_++;
      std::uint32_t v = 0;
      if (digit(c))
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else
        return false;
      out = out << 4 | v;
    }
    return true;
  }

  bool escape() {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u': {
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a second half alone
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        // A first half: the second must follow at once.
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        return hex4(unit) && unit >= 0xDC00 && unit <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  // One UTF-8 sequence as the reader takes it: shortest form, no surrogates, at most
  // U+10FFFF.
  bool utf8() {
    const std::uint8_t lead = *p_++;
    std::uint8_t low = 0x80, high = 0xBF;
    int more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < more) return false;
    if (*p_ < low || *p_ > high) return false;
    ++p_;
    for (int i = 1; i < more; ++i, ++p_)
      if (*p_ < 0x80 || *p_ > 0xBF) return false;
    return true;
  }

  bool string() {
    ++p_;  // the opening quote
    for (;;) {
      while (p_ != end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
      if (p_ == end_) return false;
      const std::uint8_t c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (!utf8()) {
        return false;
      }
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::vector<bool> open_;  // per open array or object: true for an object
};

// Takes the reader's events and keeps nothing but the message of its refusal.
class Refusal final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string message;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    message = e.what();
    return false;
  }
};

}  // namespace

bool surely_json(ByteView text) {
  return Checker(text).run();
}

std::optional<std::string> json_failure(ByteView text) {
  Refusal refusal;
  try {
    if (nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &refusal))
      return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::move(refusal.message);
}

}  // namespace qb::bridge
