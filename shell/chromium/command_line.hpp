#pragma once
// The browser's command line: its profile, the environment's arguments and the
// first window, which the browser opens in app mode, on the webview's own address
// where it can and on a boot page where it cannot.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/engine.hpp"
#include "shell/window_desc.hpp"

namespace qb::shell::chromium {

// The page every window shows until its webview is set up: empty, with the title.
std::string boot_url(std::string_view title);

// The address the first window opens on. The browser asks for it while it is still
// starting, before anything can be said to it on the pipe, so that request is beyond
// our reach: only a plain web address with nothing the request itself must carry goes
// there at once (the page side is put in before its document runs, or the page is
// loaded again); one of the shell's own hosts, or a request with the webview's own user
// agent, waits behind the boot page.
std::string app_window_url(const ViewDesc& first);
// An http or https address as the browser writes it (so it can be compared with the
// address a target reports); empty for anything else.
std::string web_address(std::string_view url);

struct LaunchSettings {
  std::filesystem::path profile;  // the data folder, or a private profile's own
  bool as_root = false;           // the browser refuses its sandbox as root
  std::vector<std::string> extra_args;
  std::string app_url;  // where the first window opens; empty: the boot page
  // The shell's own hosts ("kavri.localhost"): the browser never resolves them, so a
  // request for one that escapes interception fails instead of reaching whatever
  // listens on the loopback address.
  std::vector<std::string> own_hosts;
};

std::vector<std::string> browser_command_line(const EnvironmentOptions& environment,
                                              const WindowDesc& first_window,
                                              const LaunchSettings& settings);

}  // namespace qb::shell::chromium
