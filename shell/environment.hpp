#pragma once
// The engine-independent choices behind a webview's environment: its browser
// arguments, where its profile lives, its language, where downloads go.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_desc.hpp"

namespace qb::shell {

// Reads one environment variable; nothing when unset. Injected so tests need not
// touch the real environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

// The webview's own arguments exactly as given, else the fixed arguments followed by
// the proxy setting. A proxy scheme other than http or socks5 fails with
// "Invalid proxy url" either way; a proxy without a port gets its scheme's usual
// one (80 for http, 1080 for socks5).
[[nodiscard]] std::expected<std::string, std::string> browser_arguments(const WebviewDesc& webview);

// The user's local application-data folder: $XDG_DATA_HOME when it holds an
// absolute path, else $HOME/.local/share. On Windows the system's known folder for
// it, whatever LOCALAPPDATA says: the profile (the user's sign-in) must not move
// because a variable was changed or dropped. Fails when none can be found. Paths
// here are UTF-8 text in the system's spelling. (One implementation per system.)
[[nodiscard]] std::expected<std::string, std::string> local_app_data_folder(const EnvLookup& env);
using FolderLookup = std::function<std::expected<std::string, std::string>()>;

// The browser data folder of a webview: an absolute `dataDirectory` as it is, a
// relative one under <local app data>/<identifier>, else <local app data>/<identifier>.
std::string data_folder(const WebviewDesc& webview, std::string_view identifier,
                        std::string_view local_app_data);

// Creates the folder with every missing parent; the system's error text and the
// folder on failure. (One implementation per system: environment_posix.cpp and
// environment_win32.cpp.)
[[nodiscard]] std::expected<void, std::string> ensure_folder(const std::string& folder);

// The user's downloads folder: $XDG_DOWNLOAD_DIR when absolute, else ~/Downloads.
[[nodiscard]] std::expected<std::string, std::string> downloads_folder(const EnvLookup& env);

// The user's interface language as a locale name ("de_AT.UTF-8" gives "de-AT");
// empty when the environment names none (or only "C"/"POSIX").
std::string user_language(const EnvLookup& env);

}  // namespace qb::shell
