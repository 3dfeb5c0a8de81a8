#include "shell/environment.hpp"

#include <cstdlib>

#include "base/path.hpp"
#include "shell/texts.hpp"

namespace qb::shell {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::expected<std::string, std::string> browser_arguments(const WebviewDesc& webview) {
  // A bad proxy is refused even when the given arguments would leave it unused.
  // So is one without a host, which no engine could reach.
  if (webview.proxy && ((webview.proxy->scheme != "http" && webview.proxy->scheme != "socks5") ||
                        webview.proxy->hostname().empty()))
    return std::unexpected(std::string(kInvalidProxyUrl));
  if (webview.additional_browser_args) return *webview.additional_browser_args;
  std::string args(kDefaultBrowserArgs);
  if (webview.proxy) {
    const url::Url& proxy = *webview.proxy;
    // A proxy switch without a port would be read by the engine as no proxy at all.
    const std::uint16_t port = proxy.port ? *proxy.port : (proxy.scheme == "http" ? 80 : 1080);
    args +=
        " --proxy-server=" + proxy.scheme + "://" + proxy.hostname() + ":" + std::to_string(port);
  }
  return args;
}

std::string data_folder(const WebviewDesc& webview, std::string_view identifier,
                        std::string_view local_app_data) {
  const std::string own = path::join(local_app_data, identifier);
  // join keeps an absolute given folder as it is.
  return webview.data_directory ? path::join(own, *webview.data_directory) : own;
}

std::expected<std::string, std::string> downloads_folder(const EnvLookup& env) {
  if (auto dir = env("XDG_DOWNLOAD_DIR"); dir && path::is_absolute(*dir)) return *dir;
  if (auto home = env("HOME"); home && !home->empty()) return path::join(*home, "Downloads");
  return std::unexpected(std::string("the downloads folder cannot be found: HOME is not set"));
}

std::string user_language(const EnvLookup& env) {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(name); v && !v->empty()) {
      value = *v;
      break;
    }
  }
  // "ll_CC.codeset@modifier": keep language and country only.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return {};
  for (char& c : value)
    if (c == '_') c = '-';
  for (char c : value)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return {};
  return value;
}

}  // namespace qb::shell
