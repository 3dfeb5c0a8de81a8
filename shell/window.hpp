#pragma once
// Making a window with its webview: the engine-independent half (labels, browser
// arguments, data folder, page side, registries). The engine does the native part.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/engine.hpp"
#include "shell/environment.hpp"
#include "shell/runtime.hpp"
#include "shell/window_desc.hpp"

namespace qb::shell {

using PageSideFactory =
    std::function<PageSide(const std::string& window_label, const WebviewDesc& webview)>;

struct WindowDeps {
  std::string identifier;  // the configuration's identifier: the data folder's name
  EnvLookup env;
  // The user's local application-data folder; empty: the system's own record of it
  // (local_app_data_folder). Tests and probes give a folder of their own.
  FolderLookup app_data;
  PageSideFactory page_side;
};

// Why a window was not made. Closed: the user or a signal closed it (or asked the
// program to end) while it was being made, so the program is simply ending and
// nothing failed; the text says what was under way.
struct WindowError {
  enum class Kind { Failed, Closed };
  Kind kind = Kind::Failed;
  std::string text;
};

// Creates the window and its webview and registers both. Loop thread only.
[[nodiscard]] std::expected<void, WindowError> create_window(Runtime& runtime,
                                                             const WindowDesc& window,
                                                             const WebviewDesc& webview,
                                                             const WindowDeps& deps);

}  // namespace qb::shell
