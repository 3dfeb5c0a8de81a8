// Bodies of paused requests taken out of the DevTools stream as they are read: the
// requests the shell then sees are those it saw when the whole message was read
// first, however the stream is cut into reads, and the body is never held as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "shell/chromium/base64.hpp"
#include "shell/chromium/framing.hpp"
#include "shell/chromium/interception.hpp"

namespace qb::shell::chromium {
namespace {

struct Seen {
  std::string method, uri;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  std::string session;
  bool operator==(const Seen&) const = default;
};

Seen seen(const std::string& text, std::optional<Bytes> body) {
  const auto msg = nlohmann::json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("params")) return {"unparsed " + text, {}, {}, {}, {}};
  const http::Request r = request_from_paused(msg["params"], std::move(body));
  Seen s{r.method, r.uri, {}, r.body, msg.value("sessionId", std::string())};
  for (const auto& h : r.headers) s.headers.emplace_back(h.name, h.value);
  return s;
}

// The way of reading every message whole, then taking the body out of its text.
std::vector<Seen> read_whole(std::string_view stream) {
  std::vector<Seen> out;
  NulFramer framer(true);
  framer.feed(stream, [&](std::string m) {
    auto body = take_post_data(m);
    out.push_back(seen(m, std::move(body)));
  });
  return out;
}

struct Taken {
  std::vector<Seen> seen;
  std::vector<bool> taken;       // per message: whether the framer took its body
  std::size_t most_pending = 0;  // the largest message text held between reads
};
Taken read_taking(std::string_view stream, std::size_t step) {
  Taken out;
  NulFramer framer(true, true);
  for (std::size_t at = 0; at < stream.size(); at += step) {
    framer.feed(stream.substr(at, step), [&](std::string m) {
      auto body = framer.take_body();
      out.taken.push_back(body.has_value());
      if (!body) body = take_post_data(m);
      out.seen.push_back(seen(m, std::move(body)));
    });
    out.most_pending = std::max(out.most_pending, framer.pending());
  }
  return out;
}

std::string paused(std::string_view entries, std::string_view session = "s1") {
  return R"({"method":"Fetch.requestPaused","params":{"requestId":"r","request":{"url":"http://ipc.localhost/x","method":"POST","headers":{"Content-Type":"application/json","A":"\"postDataEntries\":["},"postData":"lossy \"text\"","hasPostData":true,"postDataEntries":[)" +
         std::string(entries) + R"(],"initialPriority":"High"}},"sessionId":")" +
         std::string(session) + "\"}" + '\0';
}

TEST(BodyFraming, TakenBodiesGiveTheSameRequestsWhateverTheReads) {
  std::mt19937 random(5);
  Bytes big(300001);
  for (auto& b : big) b = static_cast<std::uint8_t>(random());
  const std::string first = base64_encode(ByteView(big).first(200000));
  const std::string second = base64_encode(ByteView(big).subspan(200000));

  struct Case {
    std::string name;
    std::string message;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"two entries", paused(R"({"bytes":")" + first + R"("},{"bytes":")" + second + "\"}"), true},
      {"padded ends", paused(R"({"bytes":"QQ=="},{"bytes":"QUI="},{"bytes":""})"), true},
      {"no entries", paused(""), true},
      // Anything but the browser's own form stays in the text, exactly.
      {"other padding bits", paused(R"({"bytes":"QUFB"},{"bytes":"QR=="})"), false},
      {"unpadded", paused(R"({"bytes":"QUFBQQ"})"), false},
      {"escaped", paused(R"({"bytes":"QUFB\u0051Q=="})"), false},
      {"digit after padding", paused(R"({"bytes":"QQ==QUFB"})"), false},
      {"other member", paused(R"({"bytes":"QUFB"},{"other":1})"), false},
      {"second member", paused(R"({"bytes":"QUFB"},{"bytes":"QQ==","x":1})"), false},
      {"spaced", paused(R"({"bytes":"QUFB"}, {"bytes":"QUFB"})"), false},
      {"no bytes", paused(R"({})"), false},
      {"cut short",
       R"({"method":"Fetch.requestPaused","params":{"request":{"postDataEntries":[{"bytes":"QUFB"},{"by)" +
           std::string(1, '\0'),
       false},
      {"not a paused request",
       R"({"method":"Network.requestWillBeSent","params":{"request":{"postDataEntries":[{"bytes":"QUFB"}]}}})" +
           std::string(1, '\0'),
       false},
  };
  std::string stream = std::string(R"({"id":1,"result":{}})") + '\0';
  std::vector<bool> taken = {false};
  for (const auto& c : cases) {
    stream += c.message;
    taken.push_back(c.taken);
    stream += std::string(R"({"id":2})") + '\0';
    taken.push_back(false);
  }
  const auto expected = read_whole(stream);
  ASSERT_EQ(expected.size(), taken.size());
  EXPECT_EQ(expected[1].body, big);
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                           std::size_t{7}, std::size_t{4096}, stream.size()}) {
    const auto got = read_taking(stream, step);
    ASSERT_EQ(got.seen.size(), expected.size()) << step;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string name = i % 2 == 1 ? cases[i / 2].name : "reply";
      EXPECT_EQ(got.seen[i], expected[i]) << name << ", reads of " << step;
      EXPECT_EQ(got.taken[i], taken[i]) << name << ", reads of " << step;
    }
    // The 400,000 bytes of base64 never gather as text.
    EXPECT_LT(got.most_pending, 2000u) << step;
  }
}

}  // namespace
}  // namespace qb::shell::chromium
