// Routing: the command grammar and the replies each kind of invocation ends in.
#include "bridge/routing.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qb::bridge {
namespace {

using testing::body_text;
using testing::BridgeFixture;
using testing::invocation;

// Each row pins what parse_command makes of one text. Only the exact lowercase "plugin:" prefix
// marks a plugin command. The plugin runs to the first "|" and the name stops at the next one. So
// "plugin:window|start_dragging|extra" gives window and start_dragging, and the tail is dropped.
TEST(CommandGrammarTest, Table) {
  struct Case {
    std::string_view text;
    bool is_plugin;
    std::string_view plugin;
    std::string_view name;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", true, "window", "start_dragging"},
      {"plugin:window|start_dragging|extra", true, "window", "start_dragging"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|", true, "window", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:", true, "", ""},
      {"Plugin:window|x", false, "", ""},
      {"plugin", false, "", ""},
      {"foo", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const Command cmd = parse_command(c.text);
    EXPECT_EQ(cmd.is_plugin, c.is_plugin) << c.text;
    EXPECT_EQ(cmd.plugin, c.plugin) << c.text;
    EXPECT_EQ(cmd.name, c.name) << c.text;
  }
}

// Plugins come back in registration order, and find matches names case-sensitively: "Window" and
// the unregistered "tray" both give nullptr.
TEST(PluginRegistryTest, BuiltinGroupsInRegistrationOrder) {
  const auto registry = PluginRegistry::builtin();
  std::vector<std::string> names;
  for (const auto& p : registry.plugins()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                             "resources", "image", "menu", "__KAVRI_CHANNEL__"}));
  EXPECT_NE(registry.find("window"), nullptr);
  EXPECT_EQ(registry.find("Window"), nullptr);
  EXPECT_EQ(registry.find("tray"), nullptr);
}

class RoutingTest : public ::testing::Test, protected BridgeFixture {
 protected:
  // The error text routing answered over the custom protocol.
  std::string reply(std::string command_path, std::string origin,
                    std::optional<std::string> channel_id = std::nullopt) {
    // The command travels percent-encoded in the path. Origin is replaced rather than appended, so
    // only the given origin is seen.
    http::Request r = invocation("http://ipc.localhost/" + command_path);
    r.headers.set("Origin", origin);
    if (channel_id) r.headers.append("Kavri-Channel-Id", *channel_id);
    auto out = ipc(std::move(r));
    // A text marker instead of indexing means a missing or doubled reply fails the comparison
    // readably. For example, no reply gives "<0 replies>".
    if (out.replies.size() != 1) return "<" + std::to_string(out.replies.size()) + " replies>";
    EXPECT_EQ(*out.replies[0].headers.find("Kavri-Response"), "error");
    return nlohmann::json::parse(body_text(out.replies[0])).get<std::string>();
  }
};

TEST_F(RoutingTest, RepliesByCommandAndOrigin) {
  const std::string remote = "https://erp.quillbrook.app";
  const std::string local = "http://kavri.localhost";
  const std::string fetch = "plugin%3A__KAVRI_CHANNEL__%7Cfetch";
  struct Case {
    std::string path;
    std::string origin;
    std::optional<std::string> channel_id;
    std::string text;
  };
  // The error text keeps the decoded command untouched, trailing space and extra segments
  // included. An unknown command is "not found" from kavri.localhost on any scheme or port, and
  // "not allowed by ACL" from the remote site or a subdomain such as evil.kavri.localhost. Fetch
  // reads the queue only when the channel id header reads as an unsigned 32-bit number. "+7" and
  // 4294967295 pass; "-1", "x", empty, 4294967296 and a trailing control byte count as missing.
  const std::vector<Case> cases = {
      {"plugin%3Awindow%7Cset_title",
       remote,
       {},
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin%3Awindow%7Cstart_dragging%7Cextra",
       local,
       {},
       "Command plugin:window|start_dragging|extra not allowed by ACL"},
      {"plugin%3Awindow", local, {}, "Command plugin:window not allowed by ACL"},
      {"foo", local, {}, "Command foo not found"},
      {"foo", "https://kavri.localhost:8443", {}, "Command foo not found"},
      {"foo", remote, {}, "Command foo not allowed by ACL"},
      {"foo", "http://evil.kavri.localhost", {}, "Command foo not allowed by ACL"},
      {"PLUGIN%3Awindow%7Cset_title", local, {}, "Command PLUGIN:window|set_title not found"},
      {fetch, remote, {}, "missing channel id header"},
      {fetch, remote, "7", "data not found"},
      {fetch, local, "+7", "data not found"},
      {fetch, remote, "4294967295", "data not found"},
      {fetch, remote, "-1", "missing channel id header"},
      {fetch, remote, "x", "missing channel id header"},
      {fetch, remote, "", "missing channel id header"},
      {fetch, remote, "4294967296", "missing channel id header"},
      {fetch, remote, "7\x01", "missing channel id header"},
      {fetch + "%20", remote, "7", "Command plugin:__KAVRI_CHANNEL__|fetch  not allowed by ACL"},
      {fetch + "%7Cmore", remote, "7",
       "Command plugin:__KAVRI_CHANNEL__|fetch|more not allowed by ACL"},
  };
  // The path and origin are printed with a failure because several rows share the same expected
  // text.
  for (const auto& c : cases)
    EXPECT_EQ(reply(c.path, c.origin, c.channel_id), c.text) << c.path << " " << c.origin;
}

// Queued data is taken by the first fetch of its id. A repeat of the same request finds nothing
// and gets the "data not found" error.
TEST_F(RoutingTest, FetchTakesQueuedDataOnce) {
  queue.put(7, Bytes{9, 8});
  http::Request r = invocation("http://ipc.localhost/plugin%3A__KAVRI_CHANNEL__%7Cfetch");
  r.headers.append("Kavri-Channel-Id", "7");
  // The request is passed by copy, so r stays intact for the second call below.
  auto out = ipc(r);
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(*out.replies[0].headers.find("Kavri-Response"), "ok");
  EXPECT_EQ(out.replies[0].body, (Bytes{9, 8}));
  out = ipc(r);
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(body_text(out.replies[0]), R"("data not found")");
}

}  // namespace
}  // namespace qb::bridge
