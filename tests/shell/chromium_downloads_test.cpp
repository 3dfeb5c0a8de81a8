// Where a finished download goes: never over anything already in the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "shell/chromium/downloads.hpp"

namespace qb::shell::chromium {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, NamesTriedInTurn) {
  struct Case {
    std::string_view name;
    int n;
    std::string_view tried;
  };
  // A count of 0 keeps the name; otherwise the number goes before the extension, .tar.gz staying
  // whole but notes.v2.txt splitting at its last dot, and a leading dot never starts one, so
  // .profile takes the number at the end and .tar.gz keeps only .gz.
  const Case cases[] = {
      {"stock.csv", 0, "stock.csv"},           {"stock.csv", 1, "stock (1).csv"},
      {"stock.csv", 12, "stock (12).csv"},     {"backup.tar.gz", 2, "backup (2).tar.gz"},
      {"notes.v2.txt", 1, "notes.v2 (1).txt"}, {"README", 1, "README (1)"},
      {".profile", 1, ".profile (1)"},         {".tar.gz", 1, ".tar (1).gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.tried) << c.name;

  // Never longer than a file name may be, and never cut inside a character.
  const std::string long_name = std::string(246, 'a') + "\xc3\xa9" + ".csv";  // "é"
  // 246 bytes, the two-byte é and " (3).csv" make 256 bytes, over 255, so the é is dropped whole
  // rather than split.
  EXPECT_EQ(numbered_name(long_name, 3), std::string(246, 'a') + " (3).csv");
}

TEST(Downloads, TheSuggestedNameIsOneNameOfTheFolder) {
  // Only the last path component is kept and NUL bytes are dropped; an empty, . or .. result
  // becomes download, and the seven-byte view keeps the embedded NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"stock.csv", "stock.csv"}, {"../../.bashrc", ".bashrc"},
      {"a/b/c.txt", "c.txt"},     {std::string_view("x\0y.txt", 7), "xy.txt"},
      {"", "download"},           {".", "download"},
      {"..", "download"},         {"dir/", "download"},
  };
  for (const auto& [suggested, name] : cases)
    EXPECT_EQ(download_file_name(suggested), name) << suggested;
}

class SettleDownload : public ::testing::Test {
 protected:
  // A random directory name keeps runs apart; the folder sits one level down so files beside it
  // show nothing is written outside.
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("qb-downloads-" + std::to_string(random()));
    fs::create_directories(dir_ / "Downloads");
    folder_ = dir_ / "Downloads";
  }
  // The error-code form keeps a failed cleanup from throwing in teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A finished download under its id, as the browser leaves it.
  fs::path saved(std::string_view body) {
    // The counter gives each saved file a distinct name in the same folder the download settles
    // in.
    const fs::path p = folder_ / ("3f1c0d2e-" + std::to_string(++count_));
    write(p, body);
    return p;
  }
  fs::path dir_;
  fs::path folder_;
  int count_ = 0;
};

TEST_F(SettleDownload, AFreeNameIsTakenAsItIs) {
  const auto from = saved("new");
  EXPECT_EQ(settle_download(from, folder_, "stock.csv"), folder_ / "stock.csv");
  EXPECT_EQ(read(folder_ / "stock.csv"), "new");
  // The source is moved, not copied.
  EXPECT_FALSE(fs::exists(from));
}

TEST_F(SettleDownload, NothingInTheFolderIsEverReplacedOrWrittenThrough) {
  // Each occupied name below, a regular file, its first numbered name, a read-only file, links out
  // of the folder and to nothing, and a directory, must count as taken.
  write(dir_ / "elsewhere.txt", "elsewhere");
  write(folder_ / "file.csv", "mine");
  write(folder_ / "file (1).csv", "mine too");
  write(folder_ / "read-only.csv", "read-only");
  ::chmod((folder_ / "read-only.csv").c_str(), 0444);
  fs::create_symlink(dir_ / "elsewhere.txt", folder_ / "link.csv");
  fs::create_symlink(dir_ / "nowhere.txt", folder_ / "dangling.csv");
  fs::create_directory(folder_ / "folder.csv");
  struct Case {
    std::string_view suggested;
    std::string_view lands_as;
  };
  // file.csv skips (1) because that name is taken too.
  const Case cases[] = {
      {"file.csv", "file (2).csv"},     {"read-only.csv", "read-only (1).csv"},
      {"link.csv", "link (1).csv"},     {"dangling.csv", "dangling (1).csv"},
      {"folder.csv", "folder (1).csv"},
  };
  for (const auto& c : cases) {
    const std::string body = "download of " + std::string(c.suggested);
    EXPECT_EQ(settle_download(saved(body), folder_, c.suggested), folder_ / c.lands_as)
        << c.suggested;
    EXPECT_EQ(read(folder_ / c.lands_as), body);
  }
  EXPECT_EQ(read(folder_ / "file.csv"), "mine");
  EXPECT_EQ(read(folder_ / "file (1).csv"), "mine too");
  EXPECT_EQ(read(folder_ / "read-only.csv"), "read-only");
  EXPECT_EQ(read(dir_ / "elsewhere.txt"), "elsewhere");
  EXPECT_EQ(fs::read_symlink(folder_ / "link.csv"), dir_ / "elsewhere.txt");
  EXPECT_EQ(fs::read_symlink(folder_ / "dangling.csv"), dir_ / "nowhere.txt");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
  EXPECT_TRUE(fs::is_directory(folder_ / "folder.csv"));
}

TEST_F(SettleDownload, TheSameNameTwiceKeepsBoth) {
  EXPECT_EQ(settle_download(saved("first"), folder_, "twice.csv"), folder_ / "twice.csv");
  // The second download with the same name takes the first free number.
  EXPECT_EQ(settle_download(saved("second"), folder_, "twice.csv"), folder_ / "twice (1).csv");
  EXPECT_EQ(read(folder_ / "twice.csv"), "first");
  EXPECT_EQ(read(folder_ / "twice (1).csv"), "second");
}

TEST_F(SettleDownload, ADownloadThatCannotMoveStaysWhereItIs) {
  const auto from = saved("kept");
  // The destination folder does not exist, so the move fails with a message naming it and the
  // source is left in place.
  const auto moved = settle_download(from, folder_ / "missing", "stock.csv");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("missing"), std::string::npos) << moved.error();
  EXPECT_EQ(read(from), "kept");
}

}  // namespace
}  // namespace qb::shell::chromium
