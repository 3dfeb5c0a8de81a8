#include <filesystem>
#include <system_error>

#include "base/path.hpp"
#include "shell/environment.hpp"

namespace qb::shell {

std::expected<std::string, std::string> local_app_data_folder(const EnvLookup& env) {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && path::is_absolute(*xdg)) return *xdg;
  if (auto home = env("HOME"); home && !home->empty())
    return path::join(path::join(*home, ".local"), "share");
  return std::unexpected(
      std::string("the local application-data folder cannot be found: "
                  "neither XDG_DATA_HOME nor HOME is set"));
}

std::expected<void, std::string> ensure_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message() + ": " + folder);
  // create_directories reports success when a file of that name is in the way.
  if (!std::filesystem::is_directory(folder, ec))
    return std::unexpected(std::string("Not a directory: ") + folder);
  return {};
}

}  // namespace qb::shell
