#include "shell/environment.hpp"

#include <cstdlib>
#include <system_error>

#include "shell/texts.hpp"

namespace qb::shell {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::expected<std::string, std::string> browser_arguments(const app::WindowRecord& record) {
  if (record.additionalBrowserArgs) return *record.additionalBrowserArgs;
  std::string args(kDefaultBrowserArgs);
  if (record.proxyUrl) {
    const url::Url& proxy = *record.proxyUrl;
    if (proxy.scheme != "http" && proxy.scheme != "socks5")
      return std::unexpected(std::string(kInvalidProxyUrl));
    args += " --proxy-server=" + proxy.scheme + "://" + proxy.hostname();
    auto port = proxy.port ? proxy.port : url::default_port(proxy.scheme);
    if (port) args += ":" + std::to_string(*port);
  }
  return args;
}

std::expected<std::filesystem::path, std::string> local_app_data_folder(const EnvLookup& env) {
#if defined(_WIN32)
  // Windows sets LOCALAPPDATA for every user session.
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) {
    std::filesystem::path p(*local);
    if (p.is_absolute()) return p;
  }
  return std::unexpected(
      std::string("the local application-data folder cannot be found: "
                  "LOCALAPPDATA is not set"));
#else
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path p(*xdg);
    // A relative value is invalid by the base-directory rules and is ignored.
    if (p.is_absolute()) return p;
  }
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share";
  return std::unexpected(
      std::string("the local application-data folder cannot be found: "
                  "neither XDG_DATA_HOME nor HOME is set"));
#endif
}

std::filesystem::path data_folder(const app::WindowRecord& record, std::string_view identifier,
                                  const std::filesystem::path& local_app_data) {
  const std::filesystem::path own = local_app_data / std::string(identifier);
  if (record.dataDirectory) {
    std::filesystem::path given(*record.dataDirectory);
    return given.is_absolute() ? given : own / given;
  }
  return own;
}

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message() + ": " + folder.string());
  // create_directories reports success when a file of that name is in the way.
  if (!std::filesystem::is_directory(folder, ec))
    return std::unexpected(std::string("Not a directory: ") + folder.string());
  return {};
}

std::expected<std::filesystem::path, std::string> downloads_folder(const EnvLookup& env) {
  if (auto dir = env("XDG_DOWNLOAD_DIR"); dir && !dir->empty()) {
    std::filesystem::path p(*dir);
    if (p.is_absolute()) return p;
  }
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / "Downloads";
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
