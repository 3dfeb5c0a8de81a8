/*
 * Checks is_absolute, parent, comparable and join against each platform's path spellings; only the
 * table for the building platform is compiled.
 */
#include "base/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::path {
namespace {

struct Case {
  std::string input;
  bool absolute;
  std::string parent;
  std::string comparable;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(is_absolute(c.input), c.absolute) << c.input;
    EXPECT_EQ(parent(c.input), c.parent) << c.input;
    EXPECT_EQ(comparable(c.input), c.comparable) << c.input;
  }
}

#if defined(_WIN32)
// Drive-relative "C:x" and rooted "\x" count as relative, and a root's parent keeps its separator
// ("C:\"). comparable turns "/" into "\" and collapses doubled separators but keeps a trailing
// one.
TEST(Path, WindowsSpellings) {
  check({
      {"C:\\Users\\u\\AppData\\Local", true, "C:\\Users\\u\\AppData",
       "C:\\Users\\u\\AppData\\Local"},
      {"c:/x/y.exe", true, "c:/x", "c:\\x\\y.exe"},
      {"C:\\x", true, "C:\\", "C:\\x"},
      {"\\\\server\\share\\x", true, "\\\\server\\share", "\\\\server\\share\\x"},
      {"C:x", false, "", "C:x"},
      {"\\x", false, "\\", "\\x"},
      {"rel\\\\dir\\", false, "rel\\\\dir", "rel\\dir\\"},
  });
  EXPECT_EQ(join("C:\\d", "com.quillbrook.app"), "C:\\d\\com.quillbrook.app");
  EXPECT_EQ(join("C:\\d\\", "x"), "C:\\d\\x");
  // An absolute second part replaces the first instead of being appended.
  EXPECT_EQ(join("C:\\d", "D:\\elsewhere"), "D:\\elsewhere");
  EXPECT_EQ(join("C:\\d", "\\\\server\\share"), "\\\\server\\share");
  // A forward slash inside the second part is left as written.
  EXPECT_EQ(join("C:\\exe", "runtime/143"), "C:\\exe\\runtime/143");
}
#else
// A drive spelling is plain relative text here. "//x//y" collapses to "/x/y" for comparison, while
// its parent keeps the leading "//".
TEST(Path, PosixSpellings) {
  check({
      {"/home/u/.local/share", true, "/home/u/.local", "/home/u/.local/share"},
      {"/x", true, "/", "/x"},
      {"//x//y", true, "//x", "/x/y"},
      {"rel/dir", false, "rel", "rel/dir"},
      {"C:\\x", false, "", "C:\\x"},
      {"", false, "", ""},
  });
  EXPECT_EQ(join("/d", "com.quillbrook.app"), "/d/com.quillbrook.app");
  EXPECT_EQ(join("/d/", "x"), "/d/x");
  EXPECT_EQ(join("/d", "/elsewhere"), "/elsewhere");
  EXPECT_EQ(join("", "x"), "x");
  EXPECT_EQ(join("/d", ""), "/d");
}
#endif

}  // namespace
}  // namespace qb::path
