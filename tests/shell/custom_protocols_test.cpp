#include "shell/custom_protocols.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qb::shell {
namespace {

TEST(CanonicalUrl, EveryEngineSidePrefixOfTheSchemeBecomesTheSchemesOwn) {
  struct Case {
    std::string_view url;
    bool https;
    std::string_view canonical;
  };
  const Case cases[] = {
      {"http://kavri.localhost/sw.js", false, "kavri://localhost/sw.js"},
      {"http://kavri.localhost/sw.js?v=2", false, "kavri://localhost/sw.js?v=2"},
      {"http://kavri.localhost", false, "kavri://localhost"},
      {"https://kavri.localhost/sw.js", true, "kavri://localhost/sw.js"},
      // The prefix of the other scheme is not ours.
      {"https://kavri.localhost/sw.js", false, "https://kavri.localhost/sw.js"},
      {"http://kavri.example/sw.js", false, "kavri://example/sw.js"},
      {"http://kavri.localhostx/sw.js", false, "kavri://localhostx/sw.js"},
      {"http://kavri.localhost:8080/sw.js", false, "kavri://localhost:8080/sw.js"},
      {"http://kavri.localhost/a/http://kavri.b", false, "kavri://localhost/a/kavri://b"},
      {"kavri://localhost/sw.js", false, "kavri://localhost/sw.js"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    const std::string canonical = canonical_url(c.url, "kavri", c.https);
    EXPECT_EQ(canonical, c.canonical) << c.url;
    // Rewriting twice changes nothing.
    EXPECT_EQ(canonical_url(canonical, "kavri", c.https), canonical) << c.url;
  }
  // Percent escapes pass through untouched: %3A is not decoded to a colon.
  EXPECT_EQ(canonical_url("http://ipc.localhost/plugin%3Ax", "ipc", false),
            "ipc://localhost/plugin%3Ax");
  // engine_pattern is the wildcard the engine is given: the scheme's prefix followed by anything.
  EXPECT_EQ(engine_pattern("kavri", false), "http://kavri.*");
  EXPECT_EQ(engine_pattern("ipc", true), "https://ipc.*");
}

TEST(MatchRoute, PrefixOfTheWebviewsSchemeAndNothingElse) {
  const std::vector<CustomProtocol> routes{{.name = "kavri", .handler = {}},
                                           {.name = "ipc", .handler = {}}};
  struct Case {
    std::string_view url;
    bool https;
    const char* scheme;  // nullptr: no route
  };
  const Case cases[] = {
      {"http://kavri.localhost/sw.js", false, "kavri"},
      {"http://ipc.localhost/x", false, "ipc"},
      {"http://kavri.anything", false, "kavri"},
      {"https://kavri.localhost/sw.js", true, "kavri"},
      {"https://kavri.localhost/sw.js", false, nullptr},
      {"http://kavri.localhost/sw.js", true, nullptr},
      {"http://kavrix.localhost/", false, nullptr},
      {"http://ipc", false, nullptr},
      {"http://ipc.", false, "ipc"},
      {"http://example.com/http://kavri.localhost/", false, nullptr},
      {"HTTP://kavri.localhost/", false, nullptr},  // engines hand over normalised URLs
  };
  for (const auto& c : cases) {
    // protocol_for gives the matching route, or nullptr when none matches.
    const CustomProtocol* r = protocol_for(routes, c.url, c.https);
    if (c.scheme == nullptr) {
      EXPECT_EQ(r, nullptr) << c.url;
    } else {
      ASSERT_NE(r, nullptr) << c.url;
      EXPECT_EQ(r->name, c.scheme) << c.url;
    }
  }
}

TEST(EngineResponse, StandardReasonAndOnlyHeadersAnEngineMayBeGiven) {
  http::Response r;
  r.status = 500;
  r.reason = "ignored: engines send the standard phrase";
  // Headers are dropped if the name has a space or a colon or is empty, or if the value holds CR,
  // LF, NUL, DEL or bytes above ASCII. Tab, tilde and an empty value pass, and the kept headers
  // come out in their given order, one "name: value" line each.
  r.headers = http::Headers{
      {"Access-Control-Allow-Origin", "https://erp.quillbrook.app"},
      {"X-Tab", "a\tb"},
      {"X-Newline", "a\nInjected: yes"},
      {"X-Cr", "a\r"},
      {"X-Nul", std::string("a\0b", 3)},
      {"X-Del", "a\x7F"},
      {"X-Utf8", "caf\xC3\xA9"},
      {"X-Tilde", "~"},
      {"X-Empty", ""},
      {"Bad Name", "x"},
      {"Bad:Name", "x"},
      {"", "x"},
      {"Content-Type", "text/plain"},
  };
  r.body = to_bytes("body");
  const EngineResponse e = to_engine_response(r);
  EXPECT_EQ(e.status, 500);
  // The reason is derived from the status; r.reason is not used.
  EXPECT_EQ(e.reason, "Internal Server Error");
  EXPECT_EQ(e.body, to_bytes("body"));
  EXPECT_EQ(e.header_text(),
            "Access-Control-Allow-Origin: https://erp.quillbrook.app\n"
            "X-Tab: a\tb\n"
            "X-Tilde: ~\n"
            "X-Empty: \n"
            "Content-Type: text/plain\n");

  // Statuses with no known phrase, such as 599 and 0, get OK.
  for (auto [status, phrase] : {std::pair<std::uint16_t, std::string_view>{200, "OK"},
                                {404, "Not Found"},
                                {599, "OK"},
                                {0, "OK"}}) {
    http::Response s;
    s.status = status;
    EXPECT_EQ(to_engine_response(s).reason, phrase) << status;
  }
  // A default response yields no header lines at all.
  EXPECT_EQ(to_engine_response({}).header_text(), "");
}

TEST(Responder, AnswersOnceOnTheLoopThreadAndNeverAfterTheEngineHasGone) {
  EventLoop loop;
  auto link = std::make_shared<LoopLink>(loop);
  const auto loop_thread = std::this_thread::get_id();
  std::vector<std::uint16_t> answered;
  bool wrong_thread = false;
  // The callback flags any call made off this thread, which is the thread that runs the loop.
  Responder respond = make_responder(link, [&](EngineResponse r) {
    if (std::this_thread::get_id() != loop_thread) wrong_thread = true;
    answered.push_back(r.status);
  });
  std::vector<std::thread> threads;
  // Eight threads answer through copies of one responder, yet only one answer may reach the
  // callback.
  for (std::uint16_t i = 0; i < 8; ++i) {
    threads.emplace_back([respond, i] {
      http::Response r;
      r.status = static_cast<std::uint16_t>(200 + i);
      respond(r);
    });
  }
  for (auto& t : threads) t.join();
  // The loop runs until the posted quit, so answers handed over from the threads are delivered on
  // this thread.
  loop.post([&] { loop.quit(); });
  loop.run();
  EXPECT_FALSE(wrong_thread);
  ASSERT_EQ(answered.size(), 1u);

  // Once the link is cut (the engine is going), answers go nowhere.
  EventLoop second;
  auto cut = std::make_shared<LoopLink>(second);
  int late = 0;
  Responder gone = make_responder(cut, [&](EngineResponse) { ++late; });
  // Once the link is cut, the later call is dropped instead of reaching second's loop.
  cut->cut();
  gone(http::Response{});
  second.post([&] { second.quit(); });
  second.run();
  EXPECT_EQ(late, 0);
}

TEST(RouteRequest, HandsTheCanonicalRequestToItsSchemeOrRefuses) {
  std::vector<std::string> seen;
  const std::vector<CustomProtocol> routes{
      {.name = "kavri",
       .handler = [&](const std::string& label, http::Request req,
                      Responder) { seen.push_back(label + " " + req.uri); }},
      {.name = "ipc", .handler = [&](const std::string& label, http::Request req, Responder) {
         seen.push_back(label + " " + req.method + " " + req.uri);
       }}};
  auto request = [](std::string uri) {
    return http::Request{.method = "POST", .uri = std::move(uri), .headers = {}, .body = {}};
  };
  // The handler gets the label and the request with its uri in canonical form; the method is kept.
  EXPECT_TRUE(hand_to_protocol(routes, false, "main", request("http://kavri.localhost/sw.js"), {}));
  EXPECT_TRUE(hand_to_protocol(routes, false, "main", request("http://ipc.localhost/cmd"), {}));
  // Taken by none: refused with a 403, whichever engine asked.
  std::vector<std::uint16_t> refused;
  const Responder refuse = [&](http::Response r) { refused.push_back(r.status); };
  // The ipc route is matched by its http prefix, so an engine using https finds no route for this
  // URL.
  EXPECT_FALSE(hand_to_protocol(routes, true, "main", request("http://ipc.localhost/cmd"), refuse));
  EXPECT_FALSE(hand_to_protocol(routes, false, "main", request("http://other.localhost/"), refuse));
  // With no routes at all, every request is refused.
  EXPECT_FALSE(hand_to_protocol({}, false, "main", request("http://kavri.localhost/"), refuse));
  EXPECT_EQ(refused, (std::vector<std::uint16_t>{403, 403, 403}));
  EXPECT_EQ(seen, (std::vector<std::string>{"main kavri://localhost/sw.js",
                                            "main POST ipc://localhost/cmd"}));
}

}  // namespace
}  // namespace qb::shell

#include "shell/crash_recovery.hpp"

namespace qb::shell {
namespace {

// At most three reloads fit in a minute, and refusals at 3s and 59s are not counted. At t0+60s the
// first reload has aged out, so one more fits. At 60.5s the reloads at 1s, 2s and 60s still fill
// the window, so the answer is a refusal.
TEST(CrashRecovery, ReloadsAFewTimesAMinuteThenGivesUpUntilTheMinuteHasPassed) {
  using namespace std::chrono_literals;
  CrashRecovery crashes;
  const auto t0 = CrashRecovery::Clock::time_point{} + 1h;
  EXPECT_TRUE(crashes.should_reload(t0));
  EXPECT_TRUE(crashes.should_reload(t0 + 1s));
  EXPECT_TRUE(crashes.should_reload(t0 + 2s));
  EXPECT_FALSE(crashes.should_reload(t0 + 3s));
  EXPECT_FALSE(crashes.should_reload(t0 + 59s));
  // A page that has run for a minute since its first crash gets another chance.
  EXPECT_TRUE(crashes.should_reload(t0 + 60s));
  EXPECT_FALSE(crashes.should_reload(t0 + 60500ms));
}

}  // namespace
}  // namespace qb::shell
