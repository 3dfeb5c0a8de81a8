/*
 * Implements the header list, header checks, reason phrases and MIME parsing declared in
 * base/http.hpp. Case-insensitive comparisons lower only ASCII letters, so locale never affects
 * them. Headers keeps entries in a vector in arrival order, and set, remove and find scan it
 * linearly with iequals. parse_mime_type trims the text, checks type and subtype as tokens, lowers
 * them, then reads parameters one ";" at a time, allowing quoted values with backslash escapes.
 * Example: "Text/HTML; Charset=\"UTF-8\"" gives text, html and the parameter ("charset", "UTF-8").
 */
#include "base/http.hpp"

#include <algorithm>

namespace qb::http {

namespace {

// Bytes outside 'A'..'Z', including those at 0x80 and above, pass unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper to lower case: 'A' (0x41) becomes 'a' (0x61), so one range test
  // covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  // An empty string is not a token, so an empty header name, MIME type or parameter value is
  // rejected.
  return !s.empty() && std::ranges::all_of(
                           s, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_http_space(char c) {
  // CR and LF count as space here as well as space and tab.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_http_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // The size test comes first, so equal() never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

void Headers::append(std::string name, std::string value) {
  entries_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string_view name, std::string value) {
  // Example: [A:1, a:2, B:3] with set("a", "x") gives [A:x, B:3]; the first entry keeps its
  // original spelling of the name.
  auto first =
      std::ranges::find_if(entries_, [&](const Header& h) { return iequals(h.name, name); });
  if (first == entries_.end()) {
    entries_.push_back({std::string(name), std::move(value)});
    return;
  }
  first->value = std::move(value);
  auto keep = static_cast<std::size_t>(first - entries_.begin());
  // i counts the entries visited, so the entry just updated and every entry before it are spared.
  std::erase_if(entries_, [&, i = std::size_t{0}](const Header& h) mutable {
    return i++ > keep && iequals(h.name, name);
  });
}

void Headers::remove(std::string_view name) {
  // Every entry with that name goes; nothing happens if none matches.
  std::erase_if(entries_, [&](const Header& h) { return iequals(h.name, name); });
}

const std::string* Headers::find(std::string_view name) const {
  auto it = std::ranges::find_if(entries_, [&](const Header& h) { return iequals(h.name, name); });
  // The pointer points into the vector and is invalidated by any later append, set or remove that
  // reallocates or shifts entries.
  return it == entries_.end() ? nullptr : &it->value;
}

bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // CR, LF, NUL, DEL and every byte at 0x80 or above fail, so a value cannot carry a line break.
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

bool is_valid_header_name(std::string_view name) {
  return is_token(name);
}

// Codes not listed, such as 299, fall to the default and get "".
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string MimeType::to_string() const {
  // Values are written as stored, without quotes or escapes.
  std::string out = type + "/" + subtype;
  for (const auto& [name, value] : parameters) {
    out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::expected<MimeType, std::string> parse_mime_type(std::string_view text) {
  text = trim(text);
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::unexpected("missing \"/\" in MIME type");
  if (!is_token(text.substr(0, slash))) return std::unexpected("invalid MIME type");
  // pos ends at the first ";" after the slash, or at the end of the text when there are no
  // parameters.
  auto pos = std::min(text.find(';', slash), text.size());
  // The subtype is trimmed so "text/html ;charset=x" is accepted.
  auto subtype = trim(text.substr(slash + 1, pos - slash - 1));
  if (!is_token(subtype)) return std::unexpected("invalid MIME subtype");

  MimeType mime{to_lower(text.substr(0, slash)), to_lower(subtype), {}};
  auto skip_space = [&] {
    while (pos < text.size() && is_http_space(text[pos])) ++pos;
  };
  // At the top of each pass pos sits on a ";", since every branch below stops there or at the end.
  while (pos < text.size()) {  // text[pos] is ';'
    ++pos;
    skip_space();
    // "text/plain;" therefore parses with no parameters.
    if (pos == text.size()) break;  // a trailing ";" carries no parameter
    auto end_name = text.find_first_of("=;", pos);
    // A name must reach "=" before any ";": "text/plain; a; b=c" fails on "a".
    if (end_name == std::string_view::npos || text[end_name] == ';') {
      return std::unexpected("MIME parameter without a value");
    }
    auto name = trim(text.substr(pos, end_name - pos));
    if (!is_token(name)) return std::unexpected("invalid MIME parameter name");
    pos = end_name + 1;
    skip_space();
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      bool closed = false;
      for (++pos; pos < text.size(); ++pos) {
        // A backslash takes the next character literally; a backslash as the very last character
        // is kept as itself, the loop then ends unclosed, and the value is rejected.
        if (text[pos] == '\\' && pos + 1 < text.size()) {
          value += text[++pos];
        } else if (text[pos] == '"') {
          closed = true;
          ++pos;
          break;
        } else {
          value += text[pos];
        }
      }
      if (!closed) return std::unexpected("unterminated quoted MIME parameter");
      skip_space();
      // After the closing quote only spaces may come before the next ";": "a=\"x\"y" is rejected.
      if (pos < text.size() && text[pos] != ';')
        return std::unexpected("junk after MIME parameter");
    } else {
      auto end_value = std::min(text.find(';', pos), text.size());
      auto v = trim(text.substr(pos, end_value - pos));
      // An unquoted value must be a single token, so "charset=utf 8" and an empty "a=" both fail.
      if (!is_token(v)) return std::unexpected("invalid MIME parameter value");
      value = std::string(v);
      pos = end_value;
    }
    // Only the name is lowered; the value keeps its case, and repeated names are all kept in
    // order.
    mime.parameters.emplace_back(to_lower(name), std::move(value));
  }
  return mime;
}

}  // namespace qb::http
