#pragma once
// Files dropped on a page: the shell's own isolated world holds the dropped file list,
// and their full paths are read through DevTools, which no page can do.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/chromium/devtools_client.hpp"

namespace qb::shell::chromium {

// Reads the full paths of the files the drop guard of execution context `context`
// (in `session`) holds, and hands them to `done` in the list's order; `done` is not
// called when the list cannot be read at all. Three round trips: the list, its
// entries, each entry's file.
void read_dropped_files(DevtoolsClient& client, const std::string& session, long context,
                        std::function<void(std::vector<std::string> paths)> done);

// The object ids of a file list's entries, from Runtime.getProperties: its own
// properties whose names are indexes.
std::vector<std::string> file_entry_ids(const nlohmann::json& properties);

}  // namespace qb::shell::chromium
