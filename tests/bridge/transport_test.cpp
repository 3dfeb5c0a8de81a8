// The "ipc" custom protocol: decoding, reply forms and the invoke key check.
#include "bridge/transport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "fixture.hpp"

// Bytes allocated on this thread while `counting` is on: how the JSON-body test sees
// whether a body was read into a value.
namespace {
// Switched on only around the large-body request, so allocations made by gtest or by building the
// request are not counted.
thread_local bool counting = false;
thread_local std::size_t allocated = 0;
}  // namespace
// The replacements pair malloc with free, which the compiler cannot see through once
// they are inlined into each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Counts the requested size, not the allocator's real footprint; a zero-size request asks malloc
  // for one byte, so a null return from malloc(0) is never mistaken for failure.
  if (counting) allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  // Throwing keeps the standard rule that a failed operator new never returns null.
  throw std::bad_alloc();
}
// Every block came from malloc above, so every delete form must release it with free.
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized form ignores the size and frees like the unsized one.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace qb::bridge {
namespace {

using testing::body_text;
using testing::BridgeFixture;
using testing::header;
using testing::invocation;
using testing::kKey;

// Flattens headers in their stored order, so comparisons against a list also check order and
// duplicates.
std::vector<std::pair<std::string, std::string>> header_list(const http::Response& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

// Returns nlohmann's own exception text for a body, so tests expect exactly the reader's message;
// a text that parses yields a marker instead.
std::string parser_message(std::string_view text) {
  try {
    const auto parsed = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<parsed>";
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The headers of every plain-text error reply, in this order.
const HeaderList kPlainHeaders = {{"Content-Type", "text/plain"},
                                  {"Access-Control-Allow-Origin", "*"},
                                  {"Access-Control-Expose-Headers", "Kavri-Response"}};

class IpcProtocolTest : public ::testing::Test, protected BridgeFixture {};

// Each case breaks one part of an otherwise valid invocation; the cases that break two pin the
// order of checks: content type before key, key before callback, and callback before error.
TEST_F(IpcProtocolTest, EachDecodingStepHasItsMessageAndTheFirstFailureWins) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;  // nullopt removes
    std::string body;
    std::string message;
  };
  // A control byte, refused when a header value is read as text.
  const std::string bad = "\x01";
  // 4294967296 is one past the largest 32-bit value, so it fails the numeric check instead of
  // wrapping; 1e999 overflows a double, which the JSON reader refuses.
  const std::vector<Case> cases = {
      {"unparsable content type", {{"Content-Type", "nonsense"}}, "{}", "unknown content type"},
      {"content type before key",
       {{"Content-Type", "no/"}, {"Kavri-Invoke-Key", std::nullopt}},
       "{}",
       "unknown content type"},
      {"json with parameters",
       {{"Content-Type", "application/json; charset=utf-8"}},
       "{}",
       "content type application/json; charset=utf-8 is not implemented"},
      {"other type",
       {{"Content-Type", "text/plain"}},
       "x",
       "content type text/plain is not implemented"},
      {"key missing, callbacks too",
       {{"Kavri-Invoke-Key", std::nullopt},
        {"Kavri-Callback", std::nullopt},
        {"Kavri-Error", std::nullopt}},
       "{}",
       "missing Kavri-Invoke-Key header"},
      {"key not text",
       {{"Kavri-Invoke-Key", "k\x7f"}},
       "{}",
       "Kavri invoke key header value must be a string"},
      {"origin missing", {{"Origin", std::nullopt}}, "{}", "missing Origin header"},
      {"origin not text",
       {{"Origin", "http://a\xff"}},
       "{}",
       "Origin header value must be a string"},
      {"opaque origin", {{"Origin", "null"}}, "{}", "Origin header is not a valid URL"},
      {"relative origin", {{"Origin", "/login"}}, "{}", "Origin header is not a valid URL"},
      {"callback missing",
       {{"Kavri-Callback", std::nullopt}},
       "{}",
       "missing Kavri-Callback header"},
      {"callback not text",
       {{"Kavri-Callback", bad}},
       "{}",
       "Kavri callback header value must be a string"},
      {"callback too big",
       {{"Kavri-Callback", "4294967296"}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback negative",
       {{"Kavri-Callback", "-1"}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback empty",
       {{"Kavri-Callback", ""}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback two signs",
       {{"Kavri-Callback", "++7"}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback fraction",
       {{"Kavri-Callback", "7.0"}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback spaced",
       {{"Kavri-Callback", "7 "}},
       "{}",
       "Kavri callback header value must be a numeric string"},
      {"callback before error",
       {{"Kavri-Callback", std::nullopt}, {"Kavri-Error", std::nullopt}},
       "{}",
       "missing Kavri-Callback header"},
      {"error missing", {{"Kavri-Error", std::nullopt}}, "{}", "missing Kavri-Error header"},
      {"error not text",
       {{"Kavri-Error", "\t\n"}},
       "{}",
       "Kavri error header value must be a string"},
      {"error not numeric",
       {{"Kavri-Error", "x"}},
       "{}",
       "Kavri error header value must be a numeric string"},
      {"empty json body", {}, "", parser_message("")},
      {"broken json body", {}, "{\"a\":", parser_message("{\"a\":")},
      {"json number overflow", {}, "1e999", parser_message("1e999")},
  };
  for (const auto& c : cases) {
    // The escapes decode to plugin:window|set_title, which the fixture's access data refuses with
    // a 200 error-form reply, so any 500 here must come from decoding.
    http::Request r = invocation("http://ipc.localhost/plugin%3Awindow%7Cset_title", c.body);
    // A nullopt removes the header the fixture's invocation set; any other value replaces it.
    for (const auto& [name, value] : c.headers) {
      if (value)
        r.headers.set(name, *value);
      else
        r.headers.remove(name);
    }
    const auto out = ipc(std::move(r));
    ASSERT_EQ(out.replies.size(), 1u) << c.name;
    const auto& reply = out.replies[0];
    // Decoding failures are 500 with plain text, unlike routing's refusals, which come back as 200
    // in the error form.
    EXPECT_EQ(reply.status, 500) << c.name;
    EXPECT_EQ(reply.reason, "Internal Server Error") << c.name;
    EXPECT_EQ(body_text(reply), c.message) << c.name;
    EXPECT_EQ(header_list(reply), kPlainHeaders) << c.name;
  }
}

TEST_F(IpcProtocolTest, DecodedValues) {
  struct Case {
    std::string uri;
    std::string command;
  };
  // Only the path is kept, query and fragment dropped, escapes decoded once; a percent not
  // followed by two hex digits stays literal, as in /%%41%4 giving %A%4, and an escape giving
  // invalid UTF-8 becomes U+FFFD.
  const Case commands[] = {
      {"http://ipc.localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"/plugin:event|listen?x=1", "plugin:event|listen"},
      {"http://ipc.localhost/plugin:event%7Clisten?x=1#y", "plugin:event|listen"},
      {"http://ipc.localhost/", ""},
      {"http://ipc.localhost", ""},
      {"https://ipc.localhost/a%2Fb/c", "a/b/c"},
      {"/100%", "100%"},
      {"/%FF%41",
       "\xEF\xBF\xBD"
       "A"},
      {"/%%41%4", "%A%4"},
      {"/a%zz%7c", "a%zz|"},
  };
  for (const auto& c : commands) EXPECT_EQ(command_from_uri(c.uri), c.command) << c.uri;

  // One leading plus and leading zeros are accepted; a minus, a hex prefix, a lone sign and
  // anything above 4294967295 are not.
  const std::pair<std::string, std::optional<std::uint32_t>> ids[] = {
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"+7", 7u},
      {"007", 7u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const auto& [text, id] : ids) EXPECT_EQ(parse_u32(text), id) << text;

  // The callback header is raised to the top 32-bit value with a plus sign, the content type
  // differs from application/json in case only, and an extra header must survive decoding.
  http::Request r = invocation("http://ipc.localhost/cmd", R"({"a":[1,2]})");
  r.headers.set("Kavri-Callback", "+4294967295");
  r.headers.set("Content-Type", "Application/JSON");
  r.headers.append("X-Extra", "kept");
  auto decoded = decode_ipc_request(std::move(r));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->command, "cmd");
  EXPECT_EQ(decoded->callback, 4294967295u);
  // The error id of 2 comes from the fixture's invocation headers.
  EXPECT_EQ(decoded->error, 2u);
  EXPECT_EQ(decoded->invoke_key, kKey);
  ASSERT_TRUE(decoded->url);
  EXPECT_EQ(decoded->url->origin(), "https://erp.quillbrook.app");
  // A JSON body is held as text; value() parses it when asked.
  EXPECT_EQ(std::get<JsonText>(decoded->body).value(), nlohmann::json::parse(R"({"a":[1,2]})"));
  ASSERT_NE(decoded->headers.find("X-Extra"), nullptr);

  // Without a usable content type the body is taken as raw bytes, whatever it holds.
  for (std::optional<std::string> type :
       {std::optional<std::string>{}, std::optional<std::string>{"a\x01"},
        std::optional<std::string>{"application/octet-stream"}}) {
    // A body that is not JSON shows that no parse is attempted for these types.
    http::Request raw = invocation("/cmd", "not json");
    if (type)
      raw.headers.set("Content-Type", *type);
    else
      raw.headers.remove("Content-Type");
    auto d = decode_ipc_request(std::move(raw));
    ASSERT_TRUE(d) << d.error();
    // A missing type, one with a control byte and a non-JSON type all keep the exact bytes, unlike
    // the unparsable type in the failure table, which is refused.
    EXPECT_EQ(std::get<Bytes>(d->body), to_bytes("not json"));
  }
}

TEST_F(IpcProtocolTest, RepliesByMethodAndWebview) {
  using List = std::vector<std::pair<std::string, std::string>>;
  const List cors = {{"Access-Control-Allow-Origin", "*"},
                     {"Access-Control-Expose-Headers", "Kavri-Response"}};

  // The preflight carries none of the invocation headers and still gets 200 with the allow-all
  // header list.
  http::Request options;
  options.method = "OPTIONS";
  options.uri = "http://ipc.localhost/anything";
  auto out = ipc(options, "no-such-webview");  // a preflight is answered before any lookup
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].status, 200);
  EXPECT_TRUE(out.replies[0].body.empty());
  List expected = {{"Access-Control-Allow-Headers", "*"}};
  expected.insert(expected.end(), cors.begin(), cors.end());
  EXPECT_EQ(header_list(out.replies[0]), expected);

  // The method match is case-sensitive: lower-case post and an empty method are refused like GET.
  for (std::string method : {"GET", "PUT", "HEAD", "post", ""}) {
    http::Request r = invocation("http://ipc.localhost/cmd");
    r.method = method;
    out = ipc(std::move(r));
    ASSERT_EQ(out.replies.size(), 1u) << method;
    EXPECT_EQ(out.replies[0].status, 405) << method;
    EXPECT_EQ(body_text(out.replies[0]), "only POST and OPTIONS are allowed");
    expected = {{"Content-Type", "text/plain"}};
    expected.insert(expected.end(), cors.begin(), cors.end());
    EXPECT_EQ(header_list(out.replies[0]), expected);
  }

  // A valid invocation addressed to a label the fixture has no webview for.
  out = ipc(invocation("http://ipc.localhost/cmd"), "gone");
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].status, 500);
  EXPECT_EQ(body_text(out.replies[0]), "failed to acquire webview reference");

  // A decoded invocation gets routing's answer in the error form.
  out = ipc(invocation("http://ipc.localhost/plugin%3Awindow%7Cset_title"));
  ASSERT_EQ(out.replies.size(), 1u);
  // Routing refusals keep status 200; the client tells them apart by the response-kind header
  // reading error.
  EXPECT_EQ(out.replies[0].status, 200);
  EXPECT_EQ(out.replies[0].reason, "OK");
  expected = {{"Content-Type", "application/json"}, {"Kavri-Response", "error"}};
  expected.insert(expected.end(), cors.begin(), cors.end());
  EXPECT_EQ(header_list(out.replies[0]), expected);
  EXPECT_EQ(body_text(out.replies[0]), R"("Command plugin:window|set_title not allowed by ACL")");
}

TEST(IpcReplyTest, SuccessAndErrorForms) {
  auto json_reply = ipc_invocation_reply(ReplyJson{R"({"a":1})"});
  EXPECT_EQ(header(json_reply, "Content-Type"), "application/json");
  EXPECT_EQ(header(json_reply, "Kavri-Response"), "ok");
  EXPECT_EQ(body_text(json_reply), R"({"a":1})");

  // A zero byte, a byte that is not valid UTF-8 and a newline pass through unchanged.
  auto bytes_reply = ipc_invocation_reply(ReplyBytes{Bytes{0, 255, 10}});
  EXPECT_EQ(header(bytes_reply, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(bytes_reply, "Kavri-Response"), "ok");
  EXPECT_EQ(bytes_reply.body, (Bytes{0, 255, 10}));

  // The error value is a JSON string holding a quote, a newline and an invalid byte; the body is
  // its serialised form.
  auto error_reply = ipc_invocation_reply(ReplyError{nlohmann::json("say \"hi\"\n\xff")});
  EXPECT_EQ(header(error_reply, "Kavri-Response"), "error");
  EXPECT_EQ(body_text(error_reply),
            "\"say \\\"hi\\\"\\n\xEF\xBF\xBD\"");  // bad UTF-8 replaced, not refused

  // All three forms share status 200 and the same CORS headers.
  for (const auto* r : {&json_reply, &bytes_reply, &error_reply}) {
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(header(*r, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(*r, "Access-Control-Expose-Headers"), "Kavri-Response");
  }
}

TEST_F(IpcProtocolTest, WrongKeyGetsNoReplyAndOneLogLineWithoutEitherKey) {
  // Each key is close to the fixture's, so a check that compared only a prefix, only the length,
  // or ignored case would let one of them through.
  const std::string wrong_keys[] = {
      "rW(3v&NkT!m0@<x9Lq.Y",           // last byte differs
      "RW(3v&NkT!m0@<x9Lq.Z",           // first byte differs in case only
      std::string(kKey) + "x",          // longer
      std::string(kKey.substr(0, 19)),  // shorter
      "",
  };
  for (const auto& key : wrong_keys) {
    // A local page calling an application command would otherwise get "not found",
    // so silence shows the request stopped before the access check and routing.
    http::Request r = invocation("http://ipc.localhost/foo");
    r.headers.set("Origin", "http://kavri.localhost");
    r.headers.set("Kavri-Invoke-Key", key);
    ::testing::internal::CaptureStderr();
    // Stderr is captured around the call so the log can be counted and searched.
    const auto out = ipc(std::move(r));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(out.answered_by_return) << key;
    EXPECT_TRUE(out.replies.empty()) << key;
    // Exactly one log line that names the failure and holds neither key; the empty key is skipped
    // because finding an empty string always succeeds.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("invoke key"), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
    if (!key.empty()) {
      EXPECT_EQ(log.find(key), std::string::npos) << log;
    }
  }

  // With the right key and a local origin on a port the call reaches routing, and the unknown
  // command gets the not-found error the silent cases lack.
  http::Request r = invocation("http://ipc.localhost/foo");
  r.headers.set("Origin", "http://kavri.localhost:9000");
  const auto out = ipc(std::move(r));
  EXPECT_TRUE(out.answered_by_return);
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(body_text(out.replies[0]), R"("Command foo not found")");
}

// Hostile bytes anywhere end in exactly one reply, or in silence for a wrong key.
TEST_F(IpcProtocolTest, HostileRequestsGetOneReplyOrNone) {
  // A fixed seed makes any failing request repeatable.
  std::mt19937 rng(12345);
  const auto random_text = [&rng](std::size_t max) {
    // Length anywhere from 0 to max, with any byte value, including NUL and invalid UTF-8.
    std::string s(rng() % (max + 1), '\0');
    for (auto& c : s) c = static_cast<char>(rng() % 256);
    return s;
  };
  const std::string names[] = {"Content-Type",   "Kavri-Invoke-Key", "Origin",
                               "Kavri-Callback", "Kavri-Error",      "Kavri-Channel-Id"};
  ::testing::internal::CaptureStderr();  // wrong keys are logged; keep the output clean
  for (int i = 0; i < 3000; ++i) {
    http::Request r = invocation("http://ipc.localhost/" + random_text(40), random_text(64));
    const auto& name = names[rng() % std::size(names)];
    // One pick in four removes the chosen header; otherwise it gets random bytes.
    if (rng() % 4 == 0)
      r.headers.remove(name);
    else
      r.headers.set(name, random_text(24));
    // Forcing JSON a third of the time sends random bodies through the JSON check instead of
    // keeping them as raw bytes.
    if (rng() % 3 == 0) r.headers.set("Content-Type", "application/json");
    if (rng() % 5 == 0) r.method = random_text(8);
    const auto out = ipc(std::move(r));
    // A reply exists exactly when the call reports it answered: never two, never one unreported.
    EXPECT_EQ(out.replies.size(), out.answered_by_return ? 1u : 0u);
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(IpcProtocolTest, VeryLargeAndDeepBodies) {
  // Nesting far deeper than any recursive parser's stack could hold, parsed and freed.
  const std::size_t depth = 300'000;
  std::string deep(depth, '[');
  deep.append(depth, ']');
  // The command is refused by the fixture's access data, so that error reply shows the deep body
  // passed the JSON check.
  auto out = ipc(invocation("/plugin%3Aevent%7Cemit", deep));
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(body_text(out.replies[0]), R"("Command plugin:event|emit not allowed by ACL")");

  // 16 << 20 is 16 MiB of raw bytes, which still gets its single 200 reply.
  http::Request raw = invocation("/plugin%3Aevent%7Cemit", std::string(16u << 20, 'x'));
  raw.headers.set("Content-Type", "application/octet-stream");
  out = ipc(std::move(raw));
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].status, 200);
}

TEST_F(IpcProtocolTest, JsonBodiesAreCheckedWithoutReadingThemIntoValues) {
  // Refused bodies get the reader's message, as ever, and after the header checks.
  const std::string malformed[] = {
      "[1,]",     "{\"a\" 1}",        "\"\xC0\xAF\"", "\"\\uDC00\"", "\"\\uD800x\"",
      "\"\x01\"", "\xEF\xBB\xBF[1,]", "\xEF\xBB[]",   "[] x",        "1" + std::string(400, '0'),
  };
  // Includes lone surrogates, an overlong UTF-8 encoding, a raw control character, bad JSON after
  // a byte order mark, a cut byte order mark, trailing text and a 401-digit number too large for a
  // double.
  for (const auto& body : malformed) {
    auto out = ipc(invocation("/plugin%3Aevent%7Cemit", body));
    ASSERT_EQ(out.replies.size(), 1u) << body;
    EXPECT_EQ(out.replies[0].status, 500) << body;
    EXPECT_EQ(body_text(out.replies[0]), parser_message(body)) << body;
    // The same body without the error header: the header message wins, so the body is checked only
    // after every header.
    http::Request late = invocation("/plugin%3Aevent%7Cemit", body);
    late.headers.remove("Kavri-Error");
    out = ipc(std::move(late));
    ASSERT_EQ(out.replies.size(), 1u) << body;
    EXPECT_EQ(body_text(out.replies[0]), "missing Kavri-Error header") << body;
  }

  // 8 MiB of small values for a refused command: read into a value it would take more
  // than twice that; checked, the answer costs a small part of the body.
  std::string rows = "[1234567";
  while (rows.size() < (8u << 20)) rows += ",1234567";
  // About 1,048,576 numbers of 8 bytes each fill 8 MiB.
  rows += "]";
  http::Request big = invocation("/plugin%3Aevent%7Cemit", rows);
  // The request was built before counting starts, so the body's own storage is not counted.
  counting = true;
  allocated = 0;
  const auto out = ipc(std::move(big));
  counting = false;
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(body_text(out.replies[0]), R"("Command plugin:event|emit not allowed by ACL")");
  // The limit is under 1/16 of the body, about 512 KiB.
  EXPECT_LT(allocated, rows.size() / 16) << "bytes allocated while answering";

  // A well-formed body, even one the quick pass leaves to the reader, is kept as its
  // text; a command that wants the value reads it from there.
  for (const std::string body : {"{\"rows\":[1,2.5,\"\xC3\xA9\"]}", "\xEF\xBB\xBF[1.7e308]"}) {
    // One body holds a float and a two-byte UTF-8 character; the other a byte order mark and a
    // number just under the double limit.
    auto decoded = decode_ipc_request(invocation("/cmd", body));
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(std::holds_alternative<JsonText>(decoded->body)) << body;
    // The text is the body's bytes exactly, byte order mark included, and value() must equal a
    // direct parse.
    EXPECT_EQ(std::get<JsonText>(decoded->body).text, to_bytes(body));
    EXPECT_EQ(std::get<JsonText>(decoded->body).value(), nlohmann::json::parse(body));
  }
}

}  // namespace
}  // namespace qb::bridge
