// The browser ending under the program: what is made of it, and that nothing asked
// of one browser is answered into the next.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/chromium/browser_end.hpp"
#include "shell/chromium/devtools_client.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell::chromium {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// As the program's entry does: a browser that has died must not take the process with
// it when the shell writes to its pipe (the stand-in browsers here die on purpose).
const bool kPipeWritesNeverKill = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

TEST(BrowserEnd, OnlyADeathUnderOpenWindowsStartsTheBrowserAgain) {
  struct Case {
    const char* what;
    BrowserEnd end;
    AfterEnd after;
  };
  const std::vector<Case> cases{
      {"handed to the browser holding the profile",
       {.clean = true, .creating = true, .profile_locked = true},
       AfterEnd::HandedOver},
      {"clean, but it had shown a window: the user closed it",
       {.clean = true, .creating = true, .attached_any = true, .profile_locked = true},
       AfterEnd::WindowsClosed},
      {"the user closed the last window",
       {.clean = true, .attached_any = true, .profile_locked = true, .windows_open = true},
       AfterEnd::WindowsClosed},
      {"clean while being started again: the windows are gone all the same",
       {.clean = true, .attached_any = true, .restarting = true, .windows_open = true},
       AfterEnd::WindowsClosed},
      {"killed under its windows",
       {.attached_any = true, .profile_locked = true, .windows_open = true},
       AfterEnd::Restart},
      {"killed while another start's window was being made",
       {.creating = true, .attached_any = true, .windows_open = true},
       AfterEnd::Restart},
      {"killed while being started again",
       {.attached_any = true, .restarting = true, .windows_open = true},
       AfterEnd::RestartFailed},
      {"killed before anything was shown, locked profile or not",
       {.creating = true, .profile_locked = true},
       AfterEnd::CreationFailed},
      {"killed while the first window was being made",
       {.creating = true, .attached_any = true},
       AfterEnd::CreationFailed},
      {"killed with no window left", {.attached_any = true}, AfterEnd::Failed},
  };
  for (const auto& c : cases) EXPECT_EQ(after_browser_end(c.end), c.after) << c.what;
}

// Stand-in browsers on the DevTools pipe (fd 3 in, fd 4 out): one that answers
// every command with the command itself, which reads as a reply without a result,
// and one that reads and never answers.
const std::vector<std::string> kEchoing{"-c", "exec cat <&3 >&4"};
const std::vector<std::string> kSilent{"-c", "exec cat <&3 >/dev/null"};

// Runs the loop until every task posted so far has run: one posted from another
// thread before this call would have run by then.
void drain(EventLoop& loop) {
  bool reached = false;
  loop.post([&] { reached = true; });
  ASSERT_TRUE(loop.run_until([&] { return reached; }, EventLoop::Clock::now() + 10s));
}

http::Response answer() {
  http::Response r;
  r.status = 200;
  return r;
}

TEST(DevtoolsClient, ABrowserThatDiesFailsWhatWaitsAndItsLateAnswersGoNowhere) {
  EventLoop loop;
  DevtoolsClient client(loop, false);
  int closings = 0;
  auto on_closed = [&] {
    ++closings;
    client.fail_all("the browser died");
  };
  ASSERT_TRUE(client.start("/bin/sh", kSilent, false, {}, on_closed));
  std::optional<std::expected<json, std::string>> reply;
  client.send("Page.navigate", json::object(), "s1",
              [&](std::expected<json, std::string> r) { reply = std::move(r); });
  const auto old_link = client.link();
  int old_answers = 0;
  auto late = make_responder(old_link, [&](EngineResponse) { ++old_answers; });

  client.process()->kill();
  ASSERT_TRUE(loop.run_until([&] { return closings == 1; }, EventLoop::Clock::now() + 10s));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->error(), "the browser died");
  EXPECT_FALSE(client.running());

  // A worker answers a request of the dead browser: nothing reaches the loop.
  late(answer());
  drain(loop);
  EXPECT_EQ(old_answers, 0);

  // The next browser: a link of its own, which carries answers; the old stays cut.
  ASSERT_TRUE(client.start("/bin/sh", kEchoing, false, {}, on_closed));
  EXPECT_TRUE(client.running());
  EXPECT_TRUE(client.dead_reason().empty());
  ASSERT_NE(client.link(), old_link);
  EXPECT_TRUE(client.call("Browser.getVersion", json::object(), ""));
  int new_answers = 0;
  make_responder(client.link(), [&](EngineResponse) { ++new_answers; })(answer());
  make_responder(old_link, [&](EngineResponse) { ++old_answers; })(answer());
  drain(loop);
  EXPECT_EQ(new_answers, 1);
  EXPECT_EQ(old_answers, 0);
  EXPECT_EQ(closings, 1);
  client.process()->kill();
  ASSERT_TRUE(loop.run_until([&] { return closings == 2; }, EventLoop::Clock::now() + 10s));
}

TEST(DevtoolsClient, CommandsOfASessionThatDetachesAreAnsweredWithAnError) {
  // A browser that closes the target of session s1 a moment after start and answers
  // nothing else: a set-up waiting in s1 must not wait for ever.
  const std::vector<std::string> detaching{
      "-c",
      "sleep 0.3; printf '{\"method\":\"Target.detachedFromTarget\",\"params\":"
      "{\"sessionId\":\"s1\"}}\\000' >&4; exec cat <&3 >/dev/null"};
  EventLoop loop;
  DevtoolsClient client(loop, false);
  std::vector<std::string> events;
  ASSERT_TRUE(client.start(
      "/bin/sh", detaching, false,
      [&](const std::string& method, const json&, const std::string&, std::optional<Bytes>) {
        events.push_back(method);
      },
      [] {}));
  std::optional<std::expected<json, std::string>> other;
  client.send("Page.enable", json::object(), "s2",
              [&](std::expected<json, std::string> r) { other = std::move(r); });
  auto batch = client.send_batch(
      {{"Runtime.enable", json::object()}, {"Page.enable", json::object()}}, "s1");
  const auto waited = client.wait_batch(batch, "set-up");
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "Runtime.enable: the target has gone");
  EXPECT_EQ(events, std::vector<std::string>{"Target.detachedFromTarget"})
      << "the engine still hears it";
  EXPECT_FALSE(other.has_value()) << "another session's command keeps waiting";
  client.process()->kill();
}

TEST(DevtoolsClient, StartingAgainEndsABrowserStillThereAndHearsNothingMoreOfIt) {
  EventLoop loop;
  DevtoolsClient client(loop, false);
  int closings = 0;
  ASSERT_TRUE(client.start("/bin/sh", kSilent, false, {}, [&] { ++closings; }));
  const pid_t first = client.process()->pid();
  std::optional<std::expected<json, std::string>> reply;
  client.send("Target.createTarget", json::object(), "",
              [&](std::expected<json, std::string> r) { reply = std::move(r); });
  const auto old_link = client.link();

  // It never answered in time: the next start replaces it.
  ASSERT_TRUE(client.start("/bin/sh", kEchoing, false, {}, [&] { ++closings; }));
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->has_value());
  EXPECT_EQ(::kill(first, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(old_link->post([] {}));
  EXPECT_TRUE(client.call("Browser.getVersion", json::object(), ""));
  drain(loop);
  // Its end was never reported: it was let go of, not lost.
  EXPECT_EQ(closings, 0);
  client.process()->kill();
  ASSERT_TRUE(loop.run_until([&] { return closings == 1; }, EventLoop::Clock::now() + 10s));
}

}  // namespace
}  // namespace qb::shell::chromium
