#pragma once
// The access check in front of every invocation: whether the calling page is on the
// local origin, and whether it may run the command it named.
#include <expected>
#include <string>
#include <string_view>

#include "access/access_data.hpp"
#include "base/url.hpp"

namespace qb::access {

// The host of the shell's own origin ("http://kavri.localhost", or https).
inline constexpr std::string_view kLocalHost = "kavri.localhost";
// The one plugin command every page may call: fetching queued channel data.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__KAVRI_CHANNEL__|fetch";
inline constexpr std::string_view kPluginPrefix = "plugin:";

enum class Origin { Local, Remote };

// http or https on exactly kavri.localhost, any port. IP hosts, sub-domains, other
// hosts and other schemes are remote.
Origin classify_origin(const url::Url& url);

// The refusal message for `command`: "Command <command> not allowed by ACL".
std::string refusal_message(std::string_view command);

// Proceed (a value), or the refusal message.
[[nodiscard]] std::expected<void, std::string> check(const AccessData& data,
                                                     std::string_view command,
                                                     bool is_plugin_command, Origin origin);

}  // namespace qb::access
