#pragma once
// The compiled-in configuration record.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/window_record.hpp"
#include "base/http.hpp"

namespace qb::app {

// How the Windows installers obtain the webview runtime. Only FixedRuntime changes
// anything at run time (it names a folder next to the executable).
struct DownloadBootstrapper {
  bool silent = true;
};
struct EmbedBootstrapper {
  bool silent = true;
};
struct OfflineInstaller {
  bool silent = true;
};
struct FixedRuntime {
  std::string path;
};
struct SkipInstall {};
using WebviewInstallMode = std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller,
                                        FixedRuntime, SkipInstall>;

struct ConfigurationRecord {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowRecord> windows;
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;  // kept as part of the record; nothing reads it
  bool freezePrototype = false;
  http::Headers localOriginHeaders;  // extra response headers of the local origin
  // Capability names granted in the configuration: none, so the access check has
  // nothing to grant; kept as part of the record.
  std::vector<std::string> capabilities;
  WebviewInstallMode webviewInstallMode = DownloadBootstrapper{};
  // Build only: carried in the record, read by nothing that runs.
  std::string frontendDist;
  std::string pluginSettingsJson = "{}";
};

// This program's configuration: one `main` window opening the business system.
ConfigurationRecord quillbrook_configuration();

// The `main` window record: the sign-in address chosen at build time, 1280 x 820,
// never smaller than 900 x 600, titled "Quillbrook".
WindowRecord main_window_record();

// The sign-in address compiled in from the build settings.
std::string_view login_url();

}  // namespace qb::app
