/*
 * Implements the path helpers of base/path.hpp by plain character scanning: on Windows both
 * slashes separate and drive and UNC roots are recognised, elsewhere only "/" counts.
 */
#include "base/path.hpp"

namespace qb::path {

namespace {
bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

bool is_separator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool is_absolute(std::string_view p) {
#if defined(_WIN32)
  if (p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
  return p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
#else
  return !p.empty() && p[0] == '/';
#endif
}

std::string join(std::string_view base, std::string_view child) {
  if (child.empty()) return std::string(base);
  // An empty base yields the child as it is, and an absolute child replaces the base.
  if (base.empty() || is_absolute(child)) return std::string(child);
  std::string out(base);
  if (!is_separator(out.back())) out += kSeparator;
  while (!child.empty() && is_separator(child.front())) child.remove_prefix(1);
  out += child;
  return out;
}

std::string parent(std::string_view p) {
  std::size_t at = p.size();
  while (at > 0 && !is_separator(p[at - 1])) --at;
  if (at == 0) return {};
  // A run of separators before the last name is dropped as a whole: "a//b" gives "a".
  std::size_t end = at - 1;  // the separator
  while (end > 0 && is_separator(p[end - 1])) --end;
  // The root's own separator stays: "/x" gives "/", "C:\x" gives "C:\".
  const bool root =
      end == 0 || (end == 2 && p[1] == ':' && is_drive_letter(p[0]) && kSeparator == '\\');
  return std::string(p.substr(0, root ? end + 1 : end));
}

std::string comparable(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!is_separator(p[i])) {
      out += p[i];
      continue;
    }
    const bool unc_start = kSeparator == '\\' && i == 1 && is_separator(p[0]);
    // Example: "a//b/" becomes "a/b/"; on Windows "\\\\srv\\x" keeps its leading pair because the
    // second separator is appended when i is 1.
    if (out.empty() || out.back() != kSeparator || unc_start) out += kSeparator;
  }
  return out;
}

}  // namespace qb::path
