#pragma once
// Turning a window record into a native window with its webview: the
// engine-independent half (labels, arguments, data folder, page side, registries).
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/window_record.hpp"
#include "shell/engine.hpp"
#include "shell/environment.hpp"
#include "shell/runtime.hpp"

namespace qb::shell {

// What a webview's pages get from the rest of the program: the scripts for every
// document, the custom schemes with their handlers, and the web-message handler.
struct PageSide {
  std::vector<std::string> init_scripts;
  std::vector<ProtocolRoute> protocols;
  MessageHandler on_message;
};
using PageSideFactory = std::function<PageSide(const std::string& window_label,
                                               const std::string& webview_label,
                                               const app::WindowRecord& record)>;

struct WindowDeps {
  std::string identifier;  // the configuration's identifier: the data folder's name
  EnvLookup env;
  PageSideFactory page_side;
};

// The address a webview loads first: external and custom-protocol addresses as they
// are, a local path at the local origin, and nothing for "about:blank".
std::string initial_address(const app::WindowRecord& record);

// Creates the window and its webview and registers both. Loop thread only.
std::expected<void, std::string> create_window(Runtime& runtime, const app::WindowRecord& record,
                                               const WindowDeps& deps);

}  // namespace qb::shell
