#pragma once
// Finding and starting an installed browser runtime without Microsoft's loader
// library: the runtime's own engine library, found where the updater records the
// runtime, creates the environment through its creating export.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

struct RuntimeLocation {
  std::wstring engine_library;  // full path of EmbeddedBrowserWebView.dll
  int runtime_type = 0;         // 0: installed (evergreen), 1: fixed version
};

// The runtime this user can use: the folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// when that is set (relative to the program's folder unless absolute), otherwise the
// first channel, in the order stable, beta, dev, canary, internal, recorded for the
// machine or this user. Nothing when none is usable.
[[nodiscard]] std::optional<RuntimeLocation> find_runtime();

// Loads the runtime's engine library and asks it for an environment; `handler` is
// called later, through the thread's message queue.
[[nodiscard]] std::expected<void, std::string> start_environment(const RuntimeLocation& runtime,
                                                                 const std::wstring& data_folder,
                                                                 Unknown* options,
                                                                 Unknown* handler);

// The version a runtime folder stands for: its last path element.
[[nodiscard]] std::wstring_view folder_version(std::wstring_view folder);
// True for a dotted version of four numbers no older than `minimum`.
[[nodiscard]] bool version_at_least(std::wstring_view version, std::wstring_view minimum);

}  // namespace qb::webview2
