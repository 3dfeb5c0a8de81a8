#pragma once
// Where a finished download goes. The browser saves each download in the downloads
// folder under its own download id, a name no file of the user's has; once it is
// complete the shell gives it the name the site suggested, or, when that is taken,
// the first free one of "name (1).ext", "name (2).ext", ... A name is taken by
// anything at all in the folder: a file (read-only or not), a folder, a symbolic link
// (even one that points nowhere). Nothing is ever replaced or written through a link.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qb::shell::chromium {

// The suggested name as one file name of the folder: its last path component, without
// NUL bytes; "download" when nothing usable is left ("", ".", "..").
std::string download_file_name(std::string_view suggested);

// The n-th name tried for `name`: the name itself for 0, else " (n)" before its
// extension ("stock.csv" → "stock (2).csv"; "backup.tar.gz" → "backup (2).tar.gz";
// ".profile" → ".profile (2)"), the stem shortened when the result would be longer
// than a file name may be.
std::string numbered_name(std::string_view name, int n);

// Moves the finished download `saved` into `folder` under the first free name for
// `suggested`, atomically: a name taken meanwhile is skipped, never replaced. The
// path it now has, or why it stays where it is.
std::expected<std::filesystem::path, std::string> settle_download(
    const std::filesystem::path& saved, const std::filesystem::path& folder,
    std::string_view suggested);

}  // namespace qb::shell::chromium
