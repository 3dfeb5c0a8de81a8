#include "shell/chromium/downloads.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qb::shell::chromium {

namespace {

constexpr std::size_t kNameMax = 255;  // bytes in one file name
constexpr int kMostTries = 10000;

// Where the extension of `name` starts (npos: none). Compressed tarballs keep ".tar"
// with their last extension, as browsers write them.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  constexpr std::array<std::string_view, 7> compressed{".gz", ".bz2", ".xz",  ".zst",
                                                       ".Z",  ".lz",  ".lzma"};
  const std::string_view last = name.substr(dot);
  const std::string_view stem = name.substr(0, dot);
  for (auto c : compressed)
    if (last == c && stem.size() > 4 && stem.ends_with(".tar")) return dot - 4;
  return dot;
}

// `text` cut to at most `size` bytes, never inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t end = size;
  // Back to the first byte of the character the cut falls in.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Renames without replacing anything: fails with EEXIST when `to` is taken.
int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a new link fails the same way on a taken name.
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  if (const auto slash = suggested.rfind('/'); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested)
    if (c != '\0') name += c;
  if (name.empty() || name == "." || name == "..") return "download";
  return std::string(cut_utf8(name, kNameMax));
}

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const auto at = extension_start(name);
  const std::string_view ext = at == std::string_view::npos ? std::string_view() : name.substr(at);
  std::string_view stem = name.substr(0, name.size() - ext.size());
  const std::string number = " (" + std::to_string(n) + ")";
  if (stem.size() + number.size() + ext.size() > kNameMax)
    stem = cut_utf8(
        stem, kNameMax > number.size() + ext.size() ? kNameMax - number.size() - ext.size() : 0);
  return std::string(stem) + number + std::string(ext);
}

std::expected<std::filesystem::path, std::string> settle_download(
    const std::filesystem::path& saved, const std::filesystem::path& folder,
    std::string_view suggested) {
  const std::string name = download_file_name(suggested);
  for (int n = 0; n < kMostTries; ++n) {
    const std::filesystem::path to = folder / numbered_name(name, n);
    const int error = rename_no_replace(saved.c_str(), to.c_str());
    if (error == 0) return to;
    if (error != EEXIST) return std::unexpected(to.string() + ": " + std::strerror(error));
  }
  return std::unexpected("no free name for " + name + " in " + folder.string());
}

}  // namespace qb::shell::chromium
