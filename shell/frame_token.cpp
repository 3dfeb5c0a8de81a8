/*
 * Turns frame tokens into their "generation:frame" text and back, accepting only the one spelling
 * text() writes, so a token read back compares equal to the one written; number() reads back the
 * frame numbers that numbered() wrote.
 */
#include "shell/frame_token.hpp"

#include <charconv>

namespace qb::shell {

namespace {

// Plain decimal digits, all of them, no sign, no leading zero: the only spelling
// to_string gives, so one number has one text.
template <class Number>
std::optional<Number> decimal(std::string_view text) {
  // A leading zero is refused because "07" would otherwise also read as 7, giving one number two
  // texts.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12a" leaves `end` short and fails; a number too
  // large for Number fails with result_out_of_range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

FrameToken FrameToken::numbered(std::uint64_t generation, unsigned frame) {
  // Frame 0 becomes the empty frame, so numbered(g, 0) equals FrameToken(g, "").
  return FrameToken(generation, frame == 0 ? std::string() : std::to_string(frame));
}

std::string FrameToken::text() const {
  if (!generation_) return {};
  std::string token = std::to_string(*generation_);
  token += ':';
  token += frame_;
  return token;
}

std::optional<FrameToken> FrameToken::parse(std::string_view text) {
  if (text.empty()) return FrameToken();
  // Split at the first colon only, so the frame part may hold colons: "3:a:b" gives generation 3,
  // frame "a:b".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto generation = decimal<std::uint64_t>(text.substr(0, colon));
  if (!generation) return std::nullopt;
  return FrameToken(*generation, std::string(text.substr(colon + 1)));
}

std::optional<unsigned> FrameToken::number() const {
  const auto n = decimal<unsigned>(frame_);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

}  // namespace qb::shell
