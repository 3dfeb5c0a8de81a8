#pragma once
// File-system paths as UTF-8 text in the system's own spelling. The program only
// joins and compares the few folders it uses, so it does that itself: on Windows
// the standard file-system library's path conversions pull the whole locale and
// stream machinery into the program, over a third of its size.
#include <string>
#include <string_view>

namespace qb::path {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Whether `c` separates folders: '/' everywhere, '\' as well on Windows.
[[nodiscard]] bool is_separator(char c);

// Absolute: "/…" on POSIX; "C:\…", "C:/…" or a "\\server\share" path on Windows
// (a drive-relative "C:x" or a rooted "\x" is not).
[[nodiscard]] bool is_absolute(std::string_view p);

// `child` under `base` with one separator between; an absolute `child` as it is.
[[nodiscard]] std::string join(std::string_view base, std::string_view child);

// The folder holding `p`: everything before its last separator (a root keeps its
// separator); empty when `p` has none.
[[nodiscard]] std::string parent(std::string_view p);

// The same text for two spellings of one path: separators unified to the system's
// own and runs of them collapsed (a UNC path keeps its leading pair).
[[nodiscard]] std::string comparable(std::string_view p);

}  // namespace qb::path
