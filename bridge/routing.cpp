// Routing: the access check's verdict, then the command, then one reply.
#include "bridge/routing.hpp"

#include "access/access.hpp"
#include "bridge/bridge.hpp"
#include "bridge/texts.hpp"
#include "bridge/transport.hpp"

namespace qb::bridge {

// The returned views point into `command`, so that string must outlive the Command. For
// "plugin:path|join|x", rest is "path|join|x", bar is 4 and name is cut to "join". A string
// without the prefix yields is_plugin false with empty views.
Command parse_command(std::string_view command) {
  if (!command.starts_with(access::kPluginPrefix)) return {};
  const std::string_view rest = command.substr(access::kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  // With no bar, the whole rest is the plugin and the name stays empty.
  if (bar == std::string_view::npos) return {true, rest, {}};
  std::string_view name = rest.substr(bar + 1);
  name = name.substr(0, name.find('|'));
  return {true, rest.substr(0, bar), name};
}

// A second put for the same id replaces the body stored earlier.
void ChannelDataIpcQueue::put(std::uint32_t id, Bytes body) {
  std::lock_guard g(lock_);
  entries_.insert_or_assign(id, std::move(body));
}

// extract removes the entry, so each body is handed out at most once, and a second take of the
// same id gets nothing.
std::optional<Bytes> ChannelDataIpcQueue::take(std::uint32_t id) {
  std::lock_guard g(lock_);
  auto node = entries_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

Bridge::Bridge(std::string invoke_key, const access::AccessData& access, bool freeze_prototype,
               const PluginRegistry& plugins, ChannelDataIpcQueue& queue)
    : invoke_key_(std::move(invoke_key)),
      access_(access),
      freeze_prototype_(freeze_prototype),
      plugins_(plugins),
      queue_(queue) {}

namespace {

ReplyError error_reply(std::string text) {
  return ReplyError{nlohmann::json(std::move(text))};
}

}  // namespace

// Every branch calls respond exactly once and then returns.
void Bridge::route(InvocationRequest request, const ReplyResponder& respond) const {
  const Command command = parse_command(request.command);
  // A request with no URL is classified as remote.
  const access::Origin origin =
      request.url ? access::classify_origin(*request.url) : access::Origin::Remote;

  if (auto verdict = access::check(access_, request.command, command.is_plugin, origin); !verdict) {
    respond(error_reply(std::move(verdict.error())));
    return;
  }

  if (!command.is_plugin) {
    // The application declares no commands of its own.
    std::string message(text::kCommandPrefix);
    message.append(request.command).append(text::kNotFoundSuffix);
    respond(error_reply(std::move(message)));
    return;
  }

  // The check lets exactly one plugin command through: the channel data fetch. Anything
  // else that got here would be a gap in the check, so it is refused all the same.
  if (command.plugin != kChannelPlugin || command.name != kChannelFetch ||
      plugins_.find(kChannelPlugin) == nullptr) {
    respond(error_reply(access::refusal_message(request.command)));
    return;
  }

  // The id must be a present, valid header of decimal digits with an optional leading '+' that
  // fits 32 bits. So "+7" gives 7, and "4294967296" is refused.
  const std::string* header = request.headers.find(kChannelIdHeader);
  const auto id =
      header != nullptr && http::is_valid_header_value(*header) ? parse_u32(*header) : std::nullopt;
  if (!id) {
    respond(error_reply(std::string(text::kMissingChannelId)));
    return;
  }
  if (auto data = queue_.take(*id)) {
    respond(ReplyBytes{std::move(*data)});
    return;
  }
  respond(error_reply(std::string(text::kDataNotFound)));
}

}  // namespace qb::bridge
