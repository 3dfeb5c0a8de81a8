/*
 * Turns configuration text into window settings. classify_window_url sorts a string into one of
 * three WindowUrl kinds by its scheme, and window_url_text turns any kind back into text.
 * parse_hex_color reads "#" colours. The theme and title-bar readers compare lowered text and fall
 * back to a default for anything they do not know.
 */
#include "app/window_record.hpp"

#include <algorithm>

namespace qb::app {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) {
    // Only ASCII A to Z are lowered; every other byte, including UTF-8 sequences, passes through
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

WindowUrl classify_window_url(std::string_view text) {
  if (auto parsed = url::parse(text)) {
    if (parsed->scheme == "http" || parsed->scheme == "https") return ExternalUrl{*parsed};
    return CustomProtocolUrl{*parsed};
  }
  // Anything url::parse rejects, such as a relative "index.html", is kept as text exactly as
  // given.
  return LocalPath{std::string(text)};
}

std::string window_url_text(const WindowUrl& u) {
  if (const auto* e = std::get_if<ExternalUrl>(&u)) return e->url.href();
  if (const auto* c = std::get_if<CustomProtocolUrl>(&u)) return c->url.href();
  return std::get<LocalPath>(u).path;
}

std::optional<Color> parse_hex_color(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  // This check is what keeps hex_digit's -1 out of the arithmetic below. A lone "#" passes it with
  // no digits, and then falls to the default case.
  if (!std::ranges::all_of(text, [](char c) { return hex_digit(c) >= 0; })) return std::nullopt;
  auto pair = [&](std::size_t i) {
    return static_cast<std::uint8_t>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1]));
  };
  switch (text.size()) {
    case 3: {
      // Times 17 repeats the digit: "#f80" gives 15*17=255, 8*17=136 and 0, so the colour is
      // (255,136,0,255).
      auto one = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(text[i]) * 17); };
      return Color{one(0), one(1), one(2), 255};
    }
    case 6:
      // "#ff8000" gives (255,128,0), with alpha 255 because six digits carry none.
      return Color{pair(0), pair(2), pair(4), 255};
    case 8:
      return Color{pair(0), pair(2), pair(4), pair(6)};
    default:
      return std::nullopt;
  }
}

Theme parse_theme(std::string_view text) {
  // Any text but "dark" in some casing, the empty string included, reads as Light.
  return lowered(text) == "dark" ? Theme::Dark : Theme::Light;
}

TitleBarStyle parse_title_bar_style(std::string_view text) {
  auto t = lowered(text);
  if (t == "transparent") return TitleBarStyle::Transparent;
  if (t == "overlay") return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

}  // namespace qb::app
