/*
 * Checks the two halves of the command gate: which page URLs count as the local origin, and which
 * command strings may proceed from which origin. origin_of parses each URL and classifies it.
 * check is then given each command, together with a plugin flag derived from the command's prefix.
 * Every refusal must carry the single message that refusal_message builds around the command.
 */
#include "access/access.hpp"

#include <gtest/gtest.h>

namespace qb::access {
namespace {

// A text that fails to parse is recorded as a test failure and counted as Remote, so a bad case
// can never pass as Local by accident.
Origin origin_of(std::string_view text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? classify_origin(*url) : Origin::Remote;
}

TEST(LocalOriginTest, OnlyHttpOrHttpsOnExactlyTheLocalHost) {
  struct Case {
    std::string_view url;
    Origin expected;
  };
  // Only the exact host under http or https is local, and any port is allowed. Subdomains, a
  // trailing dot, bare localhost, loopback addresses and every other scheme are remote. The
  // upper-case case passes only because parsing lowers it.
  const Case cases[] = {
      {"http://kavri.localhost", Origin::Local},
      {"https://kavri.localhost/", Origin::Local},
      {"http://kavri.localhost:8080/index.html", Origin::Local},
      {"https://kavri.localhost:8443", Origin::Local},
      {"HTTP://KAVRI.LOCALHOST/", Origin::Local},  // the parser lower-cases both
      {"http://sub.kavri.localhost", Origin::Remote},
      {"http://kavri.localhost.example.com", Origin::Remote},
      {"http://kavri.localhost./", Origin::Remote},
      {"http://localhost", Origin::Remote},
      {"http://ipc.localhost", Origin::Remote},
      {"https://erp.quillbrook.app/login", Origin::Remote},
      {"http://127.0.0.1:47831/login", Origin::Remote},
      {"http://[::1]/", Origin::Remote},
      {"kavri://localhost/sw.js", Origin::Remote},
      {"ws://kavri.localhost/", Origin::Remote},
      {"ftp://kavri.localhost/", Origin::Remote},
      {"file:///C:/kavri.localhost", Origin::Remote},
      {"data:text/html,x", Origin::Remote},
      {"about:blank", Origin::Remote},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.expected) << c.url;
}

TEST(AccessCheckTest, Verdicts) {
  // A default-constructed AccessData is used for every case.
  const AccessData data;
  struct Case {
    std::string_view command;
    Origin origin;
    bool proceeds;
  };
  // Matching is exact and case-sensitive. A trailing space, a dropped letter or a change of case
  // turns the channel fetch into an ordinary plugin command, which is refused. The empty command
  // and a prefix written in other case are treated as application commands.
  const Case cases[] = {
      // The channel fetch passes from anywhere; any change to it makes it an ordinary
      // plugin command.
      {"plugin:__KAVRI_CHANNEL__|fetch", Origin::Remote, true},
      {"plugin:__KAVRI_CHANNEL__|fetch", Origin::Local, true},
      {"plugin:__KAVRI_CHANNEL__|fetch ", Origin::Remote, false},
      {"plugin:__KAVRI_CHANNEL__|fetc", Origin::Remote, false},
      {"plugin:__kavri_channel__|fetch", Origin::Remote, false},
      {"plugin:__KAVRI_CHANNEL__|Fetch", Origin::Local, false},
      // Every other plugin command is refused, local or not.
      {"plugin:window|set_title", Origin::Remote, false},
      {"plugin:event|listen", Origin::Local, false},
      {"plugin:event|listen", Origin::Remote, false},
      {"plugin:path|resolve", Origin::Local, false},
      {"plugin:window", Origin::Local, false},
      {"plugin:", Origin::Local, false},
      // Application commands pass only from the local origin.
      {"foo", Origin::Local, true},
      {"foo", Origin::Remote, false},
      {"", Origin::Local, true},
      {"", Origin::Remote, false},
      {"Plugin:window|set_title", Origin::Local, true},
      {"PLUGIN:window|set_title", Origin::Remote, false},
  };
  for (const auto& c : cases) {
    // The plugin flag comes from a case-sensitive starts_with on kPluginPrefix, so
    // 'Plugin:window|set_title' counts as an application command and proceeds from Local.
    const auto verdict = check(data, c.command, c.command.starts_with(kPluginPrefix), c.origin);
    EXPECT_EQ(verdict.has_value(), c.proceeds) << '"' << c.command << '"';
    if (!verdict) {
      // Every refusal, whatever its cause, carries the same text with the command exactly as
      // given.
      EXPECT_EQ(verdict.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessCheckTest, RefusalCarriesTheWholeCommandString) {
  // The message quotes the command whole, pipe-separated segments and extra parts included,
  // without splitting it.
  EXPECT_EQ(refusal_message("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(refusal_message("plugin:window|start_dragging|extra"),
            "Command plugin:window|start_dragging|extra not allowed by ACL");
}

}  // namespace
}  // namespace qb::access
