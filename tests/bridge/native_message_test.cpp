// The native message channel: message reading, console errors and reply scripts.
#include <gtest/gtest.h>

#include <random>

#include "bridge/transport.hpp"
#include "fixture.hpp"

namespace qb::bridge {
namespace {

using nlohmann::json;
using testing::BridgeFixture;
using testing::kKey;

json message(std::string cmd = "plugin:window|set_title") {
  return {{"cmd", std::move(cmd)},
          {"callback", 11},
          {"error", 12},
          {"payload", {{"title", "x"}}},
          {"options", {{"headers", json::object()}, {"customProtocolIpcBlocked", true}}},
          {"__KAVRI_INVOKE_KEY__", kKey}};
}

class NativeMessageTest : public ::testing::Test, protected BridgeFixture {
 protected:
  // The scripts the bridge evaluated for one message.
  std::vector<std::string> post(const std::string& text,
                                std::string_view page = "https://erp.quillbrook.app/login") {
    webviews.scripts.clear();
    bridge.handle_native_message(webviews, "main", text, page, "frame-7");
    std::vector<std::string> out;
    for (auto& e : webviews.scripts) {
      EXPECT_EQ(e.label, "main");
      // Every reply goes to the document that sent the message, never the top one.
      EXPECT_EQ(e.frame, "frame-7");
      out.push_back(e.script);
    }
    return out;
  }
};

// A message that does not read as an invocation is reported in the console. When it
// carries the right key and an error id it came from the page's own client, whose call
// would otherwise wait for ever: the same text then settles that call, in the same
// script.
TEST_F(NativeMessageTest, MalformedMessagesAreReportedAndSettleTheCallTheyName) {
  const auto with = [](const std::function<void(json&)>& change) {
    json m = message();
    change(m);
    return m.dump();
  };
  struct Case {
    std::string text;
    std::string expected;  // the message after "JSON error: "; empty: only the prefix is checked
    bool settles;          // whether error id 12 is called with the same text
  };
  const std::vector<Case> cases = {
      {"", "", false},
      {"{\"cmd\":", "", false},
      {"[1,2]", "invalid type: expected a message object", false},
      {with([](json& m) { m.erase("cmd"); }), "missing field `cmd`", true},
      {with([](json& m) { m["cmd"] = 5; }), "invalid type for `cmd`: expected a string", true},
      {with([](json& m) { m.erase("callback"); }), "missing field `callback`", true},
      {with([](json& m) { m["callback"] = -1; }),
       "invalid type for `callback`: expected an unsigned 32-bit number", true},
      {with([](json& m) { m["error"] = 4294967296; }),
       "invalid type for `error`: expected an unsigned 32-bit number", false},
      {with([](json& m) { m["error"] = 1.5; }),
       "invalid type for `error`: expected an unsigned 32-bit number", false},
      {with([](json& m) { m["error"] = "12"; }),
       "invalid type for `error`: expected an unsigned 32-bit number", false},
      {with([](json& m) { m.erase("payload"); }), "missing field `payload`", true},
      {with([](json& m) { m["options"] = "x"; }),
       "invalid type for `options`: expected an object or null", true},
      {with([](json& m) { m["options"]["customProtocolIpcBlocked"] = 1; }),
       "invalid type for `customProtocolIpcBlocked`: expected a boolean", true},
      {with([](json& m) { m["options"]["headers"] = json::array(); }),
       "invalid type for `headers`: expected an object", true},
      {with([](json& m) { m["options"]["headers"]["X-A"] = 1; }),
       "invalid type for `headers`: expected string values", true},
      {with([](json& m) { m["options"]["headers"]["bad name"] = "v"; }),
       "invalid header `bad name` `v`", true},
      {with([](json& m) { m["options"]["headers"]["X-A"] = "line\nbreak"; }),
       "invalid header `X-A` `line\nbreak`", true},
      {with([](json& m) { m["options"]["headers"]["X-A"] = "car\rriage"; }),
       "invalid header `X-A` `car\rriage`", true},
      {with([](json& m) { m["options"]["headers"]["X-A"] = std::string("nul\0", 4); }),
       std::string("invalid header `X-A` `nul\0`", 27), true},
      {with([](json& m) { m["options"]["headers"][""] = "v"; }), "invalid header `` `v`", true},
      {with([](json& m) { m.erase("__KAVRI_INVOKE_KEY__"); }),
       "missing field `__KAVRI_INVOKE_KEY__`", false},
      {with([](json& m) { m["__KAVRI_INVOKE_KEY__"] = nullptr; }),
       "invalid type for `__KAVRI_INVOKE_KEY__`: expected a string", false},
      // Without the right key nothing but the console hears of it.
      {with([](json& m) {
         m["options"]["headers"]["bad name"] = "v";
         m["__KAVRI_INVOKE_KEY__"] = "rW(3v&NkT!m0@<x9Lq.Y";
       }),
       "invalid header `bad name` `v`", false},
  };
  for (const auto& c : cases) {
    const auto scripts = post(c.text);
    ASSERT_EQ(scripts.size(), 1u) << c.text;
    const std::string& s = scripts[0];
    ASSERT_TRUE(s.starts_with("console.error(")) << s;
    const std::size_t end = s.find(");window.");
    const std::string console_part = end == std::string::npos ? s : s.substr(0, end + 1);
    ASSERT_TRUE(console_part.ends_with(")")) << s;
    const json argument = json::parse(console_part.substr(14, console_part.size() - 15));
    ASSERT_TRUE(argument.is_string()) << s;
    const auto text = argument.get<std::string>();
    EXPECT_TRUE(text.starts_with("JSON error: ")) << text;
    if (!c.expected.empty())
      EXPECT_EQ(text, "JSON error: " + c.expected);
    else
      EXPECT_GT(text.size(), 12u);
    if (c.settles) {
      EXPECT_EQ(s, console_part + ";window.__KAVRI_INTERNALS__.runCallback(12, " +
                       json_string(text) + ")");
    } else {
      EXPECT_EQ(s, console_part) << c.text;
    }
  }
}

TEST_F(NativeMessageTest, RepliesAreCallbackScripts) {
  // A refusal goes to the error id with the text as a JSON string.
  EXPECT_EQ(
      post(message().dump()),
      std::vector<std::string>{
          R"(window.__KAVRI_INTERNALS__.runCallback(12, "Command plugin:window|set_title not allowed by ACL"))"});

  // Options may be absent or null; unknown members are ignored.
  json m = message("foo");
  m.erase("options");
  m["extra"] = {1, 2};
  EXPECT_EQ(post(m.dump()),
            std::vector<std::string>{
                R"(window.__KAVRI_INTERNALS__.runCallback(12, "Command foo not allowed by ACL"))"});
  m["options"] = nullptr;
  EXPECT_EQ(post(m.dump(), "http://kavri.localhost:1420/"),
            std::vector<std::string>{
                R"(window.__KAVRI_INTERNALS__.runCallback(12, "Command foo not found"))"});

  // Header values pass as the browser passes them in a request: bytes above 0x7F and
  // controls other than NUL, CR and LF included.
  json odd_headers = message();
  odd_headers["options"]["headers"] = {
      {"X-Note", "caf\xC3\xA9"}, {"X-Ctl", "a\x01b\x7f"}, {"X-Empty", ""}};
  EXPECT_EQ(
      post(odd_headers.dump()),
      std::vector<std::string>{
          R"(window.__KAVRI_INTERNALS__.runCallback(12, "Command plugin:window|set_title not allowed by ACL"))"});

  // A page address that is not a URL is nobody's local origin.
  EXPECT_EQ(post(m.dump(), "not a url"),
            std::vector<std::string>{
                R"(window.__KAVRI_INTERNALS__.runCallback(12, "Command foo not allowed by ACL"))"});

  // The fetch command reads its channel id from options.headers here.
  json fetch = message("plugin:__KAVRI_CHANNEL__|fetch");
  EXPECT_EQ(post(fetch.dump()),
            std::vector<std::string>{
                R"(window.__KAVRI_INTERNALS__.runCallback(12, "missing channel id header"))"});
  fetch["options"]["headers"]["Kavri-Channel-Id"] = "7";
  EXPECT_EQ(
      post(fetch.dump()),
      std::vector<std::string>{R"(window.__KAVRI_INTERNALS__.runCallback(12, "data not found"))"});
  queue.put(7, Bytes{1, 2, 255});
  EXPECT_EQ(post(fetch.dump()),
            std::vector<std::string>{R"(window.__KAVRI_INTERNALS__.runCallback(11, [1,2,255]))"});
}

// Damaged messages end in one script (a reply or a console error), or in silence for a
// wrong key; never more.
TEST_F(NativeMessageTest, DamagedMessagesGetAtMostOneScript) {
  const std::string valid = message().dump();
  std::mt19937 rng(777);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) {
    std::string text = valid;
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
      text[rng() % text.size()] = static_cast<char>(rng() % 256);
    }
    EXPECT_LE(post(text).size(), 1u) << text;
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(NativeReplyScriptTest, Forms) {
  EXPECT_EQ(native_reply_script(1, 2, ReplyJson{R"({"a":[1,"</script>"]})"}),
            R"(window.__KAVRI_INTERNALS__.runCallback(1, {"a":[1,"</script>"]}))");
  EXPECT_EQ(native_reply_script(1, 2, ReplyBytes{}),
            "window.__KAVRI_INTERNALS__.runCallback(1, [])");
  EXPECT_EQ(native_reply_script(4294967295u, 2, ReplyError{json("a\"b\\c\u2028")}),
            "window.__KAVRI_INTERNALS__.runCallback(2, \"a\\\"b\\\\c\u2028\")");
  // A success whose text is not JSON would be code in the page: the error id gets the
  // parser's message instead.
  const std::string injected = native_reply_script(1, 2, ReplyJson{"1); alert(1"});
  EXPECT_TRUE(injected.starts_with("window.__KAVRI_INTERNALS__.runCallback(2, \"")) << injected;
  EXPECT_EQ(injected.find("alert(1"), std::string::npos) << injected;
}

TEST_F(NativeMessageTest, WrongKeyIsDroppedSilently) {
  json m = message("foo");
  m["__KAVRI_INVOKE_KEY__"] = "rW(3v&NkT!m0@<x9Lq.Y";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(post(m.dump(), "http://kavri.localhost/").empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_EQ(log.find("rW(3v&NkT!m0@<x9Lq.Y"), std::string::npos);
}

}  // namespace
}  // namespace qb::bridge

namespace qb::bridge {
namespace {

// The hand-written string writer must agree with the JSON library's, byte for byte.
TEST(JsonStringTest, MatchesTheJsonWriter) {
  std::vector<std::string> inputs = {"",
                                     "plain",
                                     "quote \" backslash \\ slash /",
                                     "\b\f\n\r\t\x01\x1f\x7f",
                                     "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
                                     "bad \xff\xfe end",
                                     "cut \xE2\x82",
                                     std::string("nul\0byte", 8)};
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  inputs.push_back(all);
  for (const auto& s : inputs) {
    EXPECT_EQ(json_string(s),
              nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << s;
  }
}

}  // namespace
}  // namespace qb::bridge
