#pragma once
// The command string grammar.
#include <string_view>

namespace qb::bridge {

// "plugin:" + plugin + "|" + name (more "|" pieces are ignored); anything else is an
// application command named by the whole string.
struct Command {
  bool is_plugin = false;
  std::string_view plugin;  // plugin commands only
  std::string_view name;    // plugin commands: the command within the plugin
};

Command parse_command(std::string_view command);

// The channel group and its one command.
inline constexpr std::string_view kChannelPlugin = "__KAVRI_CHANNEL__";
inline constexpr std::string_view kChannelFetch = "fetch";
inline constexpr std::string_view kChannelIdHeader = "Kavri-Channel-Id";

}  // namespace qb::bridge
