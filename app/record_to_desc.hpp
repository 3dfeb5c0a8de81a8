#pragma once
// A window record in the window shell's terms: the shell never reads the record.
#include <string>

#include "app/window_record.hpp"
#include "base/image.hpp"
#include "shell/window_desc.hpp"

namespace qb::app {

// The address a webview loads first: external and custom-protocol addresses as they
// are, a local path at the local origin, and nothing for "about:blank".
std::string initial_address(const WindowRecord& record);

// The origin a webview's local-origin answers allow: that of the address it loads
// first, and that of "about:blank", the page it shows, for one that loads nothing.
std::string allowed_origin(const shell::WebviewDesc& webview);

// `icon` is the application's default window icon.
shell::WindowDesc window_desc(const WindowRecord& record, const Icon& icon);
shell::WebviewDesc webview_desc(const WindowRecord& record);

}  // namespace qb::app
