#include "access/access.hpp"

#include "access/texts.hpp"

namespace qb::access {

Origin classify_origin(const url::Url& url) {
  if (url.scheme != "http" && url.scheme != "https") return Origin::Remote;
  // An IP address is never the local origin, even when it points at this machine.
  if (!url.host || url.host->kind != url::HostKind::Domain) return Origin::Remote;
  return url.host->domain == kLocalHost ? Origin::Local : Origin::Remote;
}

std::string refusal_message(std::string_view command) {
  std::string out;
  out.reserve(text::kRefusalPrefix.size() + command.size() + text::kRefusalSuffix.size());
  out.append(text::kRefusalPrefix).append(command).append(text::kRefusalSuffix);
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
