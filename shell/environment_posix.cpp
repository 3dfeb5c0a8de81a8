#include <filesystem>
#include <system_error>

#include "shell/environment.hpp"

namespace qb::shell {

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
