#pragma once
// The browser's command line: its profile, the environment's arguments and the
// first window, which the browser opens in app mode on a boot page.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/engine.hpp"
#include "shell/window_desc.hpp"

namespace qb::shell::chromium {

// The page every window shows until its webview is set up: empty, with the title.
std::string boot_url(std::string_view title);

struct LaunchSettings {
  std::filesystem::path profile;  // the data folder, or a throw-away one
  bool as_root = false;           // the browser refuses its sandbox as root
  std::vector<std::string> extra_args;
};

std::vector<std::string> browser_command_line(const EnvironmentOptions& environment,
                                              const WindowDesc& first_window,
                                              const LaunchSettings& settings);

}  // namespace qb::shell::chromium
