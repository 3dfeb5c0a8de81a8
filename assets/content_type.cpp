/*
 * Picks the media type a served file is sent as. Sniffing tries the byte signatures in table
 * order, then a "#!" prefix, then markup openers after leading white space. The suffix lookup maps
 * the text after the last "." through a small table. content_type prefers sniffing unless the path
 * ends in ".svg". The matchers read only the bytes they need, so content too short for a pattern
 * just fails to match it.
 */
#include "assets/content_type.hpp"

#include <array>
#include <cstdint>

namespace qb::assets {

namespace {

// One signature: `pattern` at `offset`, each byte compared after and-ing the
// content with `mask` (an empty mask compares exactly).
struct Signature {
  // The sv literals keep embedded zero bytes in patterns and masks, which a plain character
  // pointer would cut short.
  std::string_view pattern;
  std::string_view type;
  std::size_t offset = 0;
  // A non-empty mask is indexed alongside the pattern, so it must be at least as long.
  std::string_view mask = {};
};

using namespace std::string_view_literals;

// Most specific first where two could match the same bytes.
constexpr std::array kBinary{
    // images
    Signature{"\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{"\x89PNG"sv, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"RIFF\0\0\0\0WEBPVP"sv, "image/webp", 0,
              "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    Signature{"ftypavif"sv, "image/avif", 4},
    Signature{"BM"sv, "image/bmp"},
    Signature{"\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{"\0\0\2\0"sv, "image/vnd.microsoft.icon"},
    Signature{"II*\0"sv, "image/tiff"},
    Signature{"MM\0*"sv, "image/tiff"},
    Signature{"8BPS"sv, "image/vnd.adobe.photoshop"},
    // audio and video
    Signature{"RIFF\0\0\0\0WAVE"sv, "audio/wav", 0, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv},
    Signature{"RIFF\0\0\0\0AVI "sv, "video/x-msvideo", 0,
              "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"OggS\0"sv, "audio/ogg"},
    Signature{"fLaC"sv, "audio/x-flac"},
    Signature{"MThd\0\0\0\6"sv, "audio/midi"},
    Signature{"FORM\0\0\0\0AIFF"sv, "audio/aiff", 0, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv},
    Signature{"ftypM4A"sv, "audio/mp4", 4},
    Signature{"ftypqt"sv, "video/quicktime", 4},
    Signature{"ftyp"sv, "video/mp4", 4},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"},
    // fonts
    Signature{"wOFF"sv, "font/woff"},
    Signature{"wOF2"sv, "font/woff2"},
    Signature{"\0\1\0\0\0"sv, "font/ttf"},
    Signature{"OTTO"sv, "font/otf"},
    Signature{"ttcf"sv, "font/collection"},
    // archives
    Signature{"PK\3\4"sv, "application/zip"},
    Signature{"\x1F\x8B\x08"sv, "application/gzip"},
    Signature{"BZh"sv, "application/x-bzip2"},
    Signature{"7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{"Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{"\xFD"
              "7zXZ\0"sv,
              "application/x-xz"},
    Signature{"\x28\xB5\x2F\xFD"sv, "application/zstd"},
    Signature{"ustar"sv, "application/x-tar", 257},
    // documents
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, "application/postscript"},
    Signature{"{\\rtf"sv, "application/rtf"},
    Signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    // executables and binaries
    Signature{"\x7F"
              "ELF"sv,
              "application/x-executable"},
    Signature{"MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{"\0asm"sv, "application/wasm"},
    Signature{"SQLite format 3\0"sv, "application/vnd.sqlite3"},
};

bool matches(ByteView content, const Signature& s) {
  // Offsets count: "ustar" at 257 needs at least 262 bytes of content. Empty content matches no
  // signature.
  if (content.size() < s.offset + s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    auto byte = content[s.offset + i];
    if (!s.mask.empty())
      byte = static_cast<std::uint8_t>(byte & static_cast<std::uint8_t>(s.mask[i]));
    // Both sides are compared as unsigned bytes, because char may be signed and "\x89" would
    // otherwise never equal a content byte.
    if (byte != static_cast<std::uint8_t>(s.pattern[i])) return false;
  }
  return true;
}

bool is_space(std::uint8_t c) {
  // These five characters only; a vertical tab ends the white space.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::uint8_t ascii_upper(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// Markup openers, matched without regard to case after leading white space and
// followed by a space or ">", so "<html" opens a page but "<htmlish" does not.
struct Markup {
  // Upper case because each content byte is upper-cased before it is compared.
  std::string_view opener;  // upper case
  std::string_view type;
  // False for "<!--" and "<?XML", which match without a following space or ">".
  bool needs_end = true;
};

constexpr std::array kMarkup{
    Markup{"<!DOCTYPE HTML", "text/html"},
    Markup{"<HTML", "text/html"},
    Markup{"<HEAD", "text/html"},
    Markup{"<SCRIPT", "text/html"},
    Markup{"<IFRAME", "text/html"},
    Markup{"<H1", "text/html"},
    Markup{"<DIV", "text/html"},
    Markup{"<FONT", "text/html"},
    Markup{"<TABLE", "text/html"},
    Markup{"<A", "text/html"},
    Markup{"<STYLE", "text/html"},
    Markup{"<TITLE", "text/html"},
    Markup{"<B", "text/html"},
    Markup{"<BODY", "text/html"},
    Markup{"<BR", "text/html"},
    Markup{"<P", "text/html"},
    Markup{"<!--", "text/html", false},
    Markup{"<?XML", "text/xml", false},
};

std::optional<std::string_view> sniff_markup(ByteView content) {
  std::size_t start = 0;
  while (start < content.size() && is_space(content[start])) ++start;
  for (const Markup& m : kMarkup) {
    const std::size_t end = start + m.opener.size();
    // An opener that needs an end needs one more byte: exactly "<html" with nothing after it
    // matches no entry.
    if (content.size() < end + (m.needs_end ? 1 : 0)) continue;
    bool same = true;
    for (std::size_t i = 0; i < m.opener.size() && same; ++i) {
      same = ascii_upper(content[start + i]) == static_cast<std::uint8_t>(m.opener[i]);
    }
    if (!same) continue;
    // "<html>" and "<html lang" match, while "<htmlish" and "<BR" for the "<B" entry are skipped
    // here.
    if (m.needs_end && content[end] != ' ' && content[end] != '>') continue;
    return m.type;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(ByteView content) {
  for (const Signature& s : kBinary) {
    if (matches(content, s)) return s.type;
  }
  // Reached only when no binary signature matched.
  if (content.size() >= 2 && content[0] == '#' && content[1] == '!') return "text/x-shellscript";
  return sniff_markup(content);
}

std::string_view content_type_for_suffix(std::string_view path) {
  const auto dot = path.rfind('.');
  // rfind finds a dot anywhere, even in a folder name: "a.b/c" gives the suffix "b/c", which is
  // not in the table. The comparison is case-sensitive, so "JS" is not found either.
  const std::string_view suffix = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view suffix, type;
  };
  static constexpr std::array<Entry, 16> kTable{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const Entry& e : kTable) {
    if (e.suffix == suffix) return e.type;
  }
  // Also the answer for an empty path and for any suffix the table lacks.
  return "text/html";
}

std::string_view content_type(std::string_view path, ByteView content) {
  // Case-sensitive: "logo.SVG" is sniffed. If nothing matches, its suffix "SVG" is not in the
  // table, so it is served as text/html.
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_content_type(content)) return *sniffed;
  }
  // Reached for SVG, and for content that sniffs as nothing, such as JSON, JavaScript or plain
  // text.
  return content_type_for_suffix(path);
}

}  // namespace qb::assets
