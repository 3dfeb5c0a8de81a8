#include "access/access.hpp"

namespace qb::access {

namespace {
// The one text of the check that reaches pages: "Command {} not allowed by ACL".
constexpr std::string_view kRefusalPrefix = "Command ";
constexpr std::string_view kRefusalSuffix = " not allowed by ACL";
}  // namespace

Origin classify_origin(const url::Url& url) {
  if (url.scheme != "http" && url.scheme != "https") return Origin::Remote;
  // An IP address is never the local origin, even when it points at this machine.
  if (!url.host || url.host->kind != url::HostKind::Domain) return Origin::Remote;
  return url.host->domain == kLocalHost ? Origin::Local : Origin::Remote;
}

std::string refusal_message(std::string_view command) {
  std::string out;
  out.reserve(kRefusalPrefix.size() + command.size() + kRefusalSuffix.size());
  out.append(kRefusalPrefix).append(command).append(kRefusalSuffix);
  return out;
}

std::expected<void, std::string> check(const AccessData& data, std::string_view command,
                                       bool is_plugin_command, Origin origin) {
  // A denial always wins. The program grants nothing, so an allowed entry is never
  // consulted: the only ways through are the two fixed ones below.
  if (data.denied(command)) return std::unexpected(refusal_message(command));
  if (!is_plugin_command && origin == Origin::Local) return {};
  if (command == kChannelFetchCommand) return {};
  return std::unexpected(refusal_message(command));
}

}  // namespace qb::access
