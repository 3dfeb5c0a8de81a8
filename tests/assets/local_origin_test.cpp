// The local origin as the engine sees it: URL in, one complete response out.
#include "assets/local_origin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "assets/bundle.hpp"

namespace qb::assets {
namespace {

using http::Header;
using http::Headers;
using http::Response;

// The remote page origin given to the shared handler; every response must echo it in
// Access-Control-Allow-Origin.
constexpr std::string_view kRemote = "https://erp.quillbrook.app";

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Flattens headers in their order, so comparisons check the order as well as the names and values.
Pairs pairs(const Headers& headers) {
  Pairs out;
  for (const Header& h : headers) out.emplace_back(h.name, h.value);
  return out;
}

TEST(WebviewOrigin, FromTheInitialUrl) {
  struct Case {
    std::string_view url;
    bool https;
    std::string_view origin;
  };
  // The origin is the scheme, the lowered host and the port, with a default port dropped and
  // userinfo, path, query and fragment removed. A data URL or unparsable text gives 'null'.
  // Another scheme becomes a subdomain of localhost named after it, under http, or https when the
  // flag is set.
  const Case cases[] = {
      {"https://erp.quillbrook.app/login", false, "https://erp.quillbrook.app"},
      {"https://erp.quillbrook.app:443/login", false, "https://erp.quillbrook.app"},
      {"https://erp.quillbrook.app:8443/login?x=1#y", false, "https://erp.quillbrook.app:8443"},
      {"http://127.0.0.1:47831/login", false, "http://127.0.0.1:47831"},
      {"http://Example.COM:80/", false, "http://example.com"},
      {"http://[::1]:8080/", false, "http://[::1]:8080"},
      // An internationalised host in the form the browser gives the page's origin.
      {"https://\xC4\x8D"
       "esko.cz/login",
       false, "https://xn--esko-fua.cz"},
      {"https://xn--e1afmkfd.com/login", false, "https://xn--e1afmkfd.com"},
      {"https://user:pw@host.test/", false, "https://host.test"},
      {"data:text/html,<p>hi", false, "null"},
      {"data:text/html,<p>hi", true, "null"},
      {"kavri://localhost/index.html", false, "http://kavri.localhost"},
      {"kavri://localhost/index.html", true, "https://kavri.localhost"},
      {"about:blank", false, "http://about.localhost"},
      {"file:///C:/x.html", false, "http://file.localhost"},
      {"not a url", false, "null"},
      {"", false, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(webview_origin(c.url, c.https), c.origin) << c.url;
}

TEST(RequestPath, WhatFollowsTheLocalOriginUpToQueryOrFragment) {
  // The path is whatever follows the literal scheme-and-host prefix, cut at the first ? or #. A
  // longer host or a port therefore stays in it, so 'localhostx/sw.js' gives 'x/sw.js'. Any URL
  // that does not start with that prefix gives an empty path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"kavri://localhost/sw.js", "/sw.js"},
      {"kavri://localhost/sw.js?v=2", "/sw.js"},
      {"kavri://localhost/sw.js#top", "/sw.js"},
      {"kavri://localhost/a#b?c", "/a"},
      {"kavri://localhost", ""},
      {"kavri://example/sw.js", ""},
      {"kavri://localhostx/sw.js", "x/sw.js"},
      {"kavri://localhost:8080/sw.js", ":8080/sw.js"},
      {"kavri://localhost/a/kavri://b", "/a/kavri://b"},
      {"http://kavri.localhost/sw.js", ""},
      {"", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(request_path(url), path) << url;
}

class LocalOrigin : public ::testing::Test {
 protected:
  // One handler over the embedded bundle, allowing the remote origin, shared by the fixture's
  // cases.
  LocalOriginHandler handler{embedded_bundle(), std::string(kRemote)};
};

TEST_F(LocalOrigin, ServesEveryFileWithItsType) {
  // The type follows the content type rules. favicon.ico carries a PNG signature and is served as
  // image/png, while manifest.webmanifest and README.md fall to text/html. A 200 lists the origin
  // header before Content-Type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/icons/icon-192.png", "image/png"},
      {"/icons/icon-512.png", "image/png"},
      {"/icons/maskable-512.png", "image/png"},
      {"/icons/apple-touch-icon.png", "image/png"},
      {"/favicon.ico", "image/png"},
      {"/sw.js", "text/javascript"},
      {"/.well-known/assetlinks.json", "application/json"},
      {"/manifest.webmanifest", "text/html"},
      {"/downloads/README.md", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    const Response r = handler.respond("kavri://localhost" + std::string(path));
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.reason, "OK");
    EXPECT_EQ(pairs(r.headers), (Pairs{{"Access-Control-Allow-Origin", std::string(kRemote)},
                                       {"Content-Type", std::string(type)}}))
        << path;
    EXPECT_EQ(r.body, embedded_bundle().read(path)) << path;
  }
}

TEST_F(LocalOrigin, NotFoundIsA500WithThePath) {
  // Every miss is a 500 that lists text/plain first and the origin second, the reverse of a 200.
  // An empty path or a foreign host falls to index.html, which this bundle lacks. Case and dot
  // segments are not normalised, and the message shows the decoded path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"kavri://localhost/", "asset not found: index.html"},
      {"kavri://localhost", "asset not found: index.html"},
      {"kavri://localhost/?x=1", "asset not found: index.html"},
      {"kavri://example/sw.js", "asset not found: index.html"},
      {"kavri://localhostx/sw.js", "asset not found: x/sw.js"},
      {"kavri://localhost/ICONS/icon-192.png", "asset not found: ICONS/icon-192.png"},
      {"kavri://localhost/icons/../sw.js", "asset not found: icons/../sw.js"},
      {"kavri://localhost/%E2%82", "asset not found: \xEF\xBF\xBD"},
  };
  for (const auto& [url, text] : cases) {
    const Response r = handler.respond(url);
    EXPECT_EQ(r.status, 500) << url;
    EXPECT_EQ(r.reason, "Internal Server Error");
    EXPECT_EQ(pairs(r.headers), (Pairs{{"Content-Type", "text/plain"},
                                       {"Access-Control-Allow-Origin", std::string(kRemote)}}))
        << url;
    EXPECT_EQ(as_text(r.body), text) << url;
  }
}

TEST_F(LocalOrigin, QueryFragmentAndRepeatsChangeNothing) {
  const Response plain = handler.respond("kavri://localhost/sw.js");
  // A trailing slash, a doubled slash, an encoded dot and a query or fragment all resolve to the
  // same file, with identical headers and body.
  for (const char* url :
       {"kavri://localhost/sw.js?v=2", "kavri://localhost/sw.js#x", "kavri://localhost/sw.js/",
        "kavri://localhost//sw.js", "kavri://localhost/sw%2Ejs", "kavri://localhost/sw.js"}) {
    const Response r = handler.respond(url);
    EXPECT_EQ(r.status, plain.status) << url;
    EXPECT_EQ(pairs(r.headers), pairs(plain.headers)) << url;
    EXPECT_EQ(r.body, plain.body) << url;
  }
  // 5199 is the decoded size of sw.js that the bundle tests pin.
  EXPECT_EQ(plain.body.size(), 5199u);
}

// The answer for a file is prepared once, from its key; a path that resolves to the
// same file but reads differently still gets the type its own text gives.
TEST_F(LocalOrigin, TypeFollowsThePathNotTheKey) {
  // Worked case: '/sw.js/.' resolves to sw.js, but its text ends in a bare dot with no suffix, so
  // it is typed text/html. './sw.js' still ends in .js and stays text/javascript.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"kavri://localhost/sw.js", "text/javascript"},
      {"kavri://localhost/sw.js/.", "text/html"},
      {"kavri://localhost/./sw.js", "text/javascript"},
      {"kavri://localhost/downloads/README.md/.", "text/html"},
      {"kavri://localhost/.well-known/assetlinks.json", "application/json"},
      {"kavri://localhost/.well-known/assetlinks.json/.", "text/html"},
      {"kavri://localhost/sw.js", "text/javascript"},
  };
  for (const auto& [url, type] : cases) {
    const Response r = handler.respond(url);
    ASSERT_EQ(r.status, 200) << url;
    EXPECT_EQ(*r.headers.find("Content-Type"), type) << url;
  }
}

TEST(LocalOriginHandler, DamagedFileIsSkippedEveryTime) {
  // The stream of sw.js cut by one byte is skipped on both requests. Resolution then falls to
  // /index.html, whose stream here is the sound sw.js, so the body is sw.js. The type, taken from
  // the requested path, is text/javascript.
  const auto source = embedded_bundle().entries()[embedded_bundle().find("/sw.js").value()].brotli;
  const std::vector<std::uint8_t> cut(source.begin(), source.end() - 1);
  const BundleEntry entries[] = {{"/sw.js", cut}, {"/index.html", source}};
  const AssetBundle bundle(entries);
  const LocalOriginHandler h(bundle, "null");
  for (int i = 0; i < 2; ++i) {
    // The damaged file is skipped and resolution goes on to the index.
    const Response r = h.respond("kavri://localhost/sw.js");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(*r.headers.find("Content-Type"), "text/javascript");
    EXPECT_EQ(r.body, embedded_bundle().read("/sw.js"));
  }
}

TEST(LocalOriginHandler, HttpsSchemeAndOtherOrigins) {
  // A data URL gives 'null' even with https set. A non-default port stays in the allowed origin.
  const LocalOriginHandler data(embedded_bundle(), webview_origin("data:,", true));
  Response r = data.respond("kavri://localhost/sw.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(*r.headers.find("Access-Control-Allow-Origin"), "null");

  const LocalOriginHandler port(embedded_bundle(),
                                webview_origin("https://erp.quillbrook.app:8443/login", false));
  EXPECT_EQ(*port.respond("kavri://localhost/sw.js").headers.find("Access-Control-Allow-Origin"),
            "https://erp.quillbrook.app:8443");
}

TEST(LocalOriginHandler, ExtraHeadersFollowTheFixedOnes) {
  // Extra headers given at construction are appended after the origin and type headers, in the
  // order given.
  const LocalOriginHandler h(embedded_bundle(), "null", Headers{{"X-Extra", "1"}});
  const Response r = h.respond("kavri://localhost/sw.js");
  EXPECT_EQ(pairs(r.headers), (Pairs{{"Access-Control-Allow-Origin", "null"},
                                     {"Content-Type", "text/javascript"},
                                     {"X-Extra", "1"}}));
}

TEST_F(LocalOrigin, HostileUrlsGetOneOfTheTwoAnswers) {
  // These cover malformed UTF-8, dot segments in raw, encoded and backslash forms, drive and share
  // paths, and NULs. They also include a one-megabyte path and long runs of slashes, percent signs
  // and dot segments. Each must end in a bundle file or the not-found 500.
  std::vector<std::string> urls = {
      "",
      "?",
      "#",
      "\xFF\xFE",
      "http://kavri.",
      "kavri://localhost/%",
      "kavri://localhost/%%%%2F%2",
      "kavri://localhost/\xC0\xAF..\xC0\xAF",
      "kavri://localhost/..%2F..%2F..%2Fetc%2Fpasswd",
      "kavri://localhost/..\\..\\windows\\win.ini",
      "kavri://localhost/C:%5CWindows%5Cwin.ini",
      "kavri://localhost/%5C%5Cserver%5Cshare",
      "kavri://localhost/%00",
      "kavri://localhost/sw.js%00.png",
      "kavri://localhost/" + std::string(1 << 20, 'a'),
      "kavri://localhost/" + std::string(100000, '/'),
      "kavri://localhost/" + std::string(30000, '%'),
      "kavri://localhost/" +
          [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += "../";
            return s;
          }(),
      std::string("kavri://localhost/") + '\0' + "sw.js",
  };
  // Every possible byte appended to a known path is tried as well.
  for (int b = 0; b < 256; ++b) {
    urls.push_back("kavri://localhost/sw.js" + std::string(1, static_cast<char>(b)));
  }
  for (const auto& url : urls) {
    const Response r = handler.respond(url);
    // Only the first 60 characters are printed, so the very long URLs do not flood the log.
    ASSERT_TRUE(r.status == 200 || r.status == 500) << url.substr(0, 60);
    if (r.status == 500) {
      EXPECT_TRUE(as_text(r.body).starts_with("asset not found: ")) << url.substr(0, 60);
    } else {
      // The only things that can ever be served are the files of the bundle.
      bool one_of_ours = false;
      for (const auto& e : embedded_bundle().entries())
        one_of_ours |= r.body == embedded_bundle().read(e.key);
      EXPECT_TRUE(one_of_ours) << url.substr(0, 60);
    }
  }
}

// The completion runs once per request, on a worker thread, never the caller's.
TEST(LocalOriginHandler, AnswersOnWorkerThreadsExactlyOnce) {
  // Three worker threads and 200 requests, split evenly over a large icon, sw.js and a miss. Each
  // answer is checked against the kind of URL it came from.
  asio::thread_pool pool(3);
  std::vector<std::string> urls;
  for (int i = 0; i < 200; ++i) {
    urls.push_back(i % 3 == 0   ? "kavri://localhost/icons/icon-512.png"
                   : i % 3 == 1 ? "kavri://localhost/sw.js"
                                : "kavri://localhost/missing");
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> calls(urls.size(), 0);
  std::set<std::thread::id> threads;
  std::size_t done = 0;
  bool right_answers = true;
  {
    const LocalOriginHandler handler(embedded_bundle(), std::string(kRemote), {}, &pool);
    for (std::size_t i = 0; i < urls.size(); ++i) {
      // A POST with a Range header and a body. A 200 must still carry more than 1000 bytes, so the
      // method and the range are not applied.
      http::Request request{"POST", urls[i], Headers{{"Range", "bytes=0-10"}}, to_bytes("x")};
      handler.handle(request, [&, i](Response r) {
        const bool right =
            (i % 3 == 2) ? r.status == 500 : (r.status == 200 && r.body.size() > 1000);
        std::lock_guard lock(m);
        ++calls[i];
        threads.insert(std::this_thread::get_id());
        right_answers = right_answers && right;
        ++done;
        cv.notify_all();
      });
    }
    // The handler may go before its requests are answered.
  }
  std::unique_lock lock(m);
  // Waits up to 30 seconds under the mutex that guards the counters. pool.join then ensures no
  // worker is still running before the results are read.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done >= urls.size(); }));
  lock.unlock();
  pool.join();
  EXPECT_TRUE(right_answers);
  // Each request was answered exactly once, and the test thread never ran a completion, so handle
  // does not answer inline.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], 1) << i;
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(LocalOriginHandler, DefaultPoolAnswersToo) {
  // No pool is given, so the handler's default runs the completion. The promise carries the
  // response back, and the wait is bounded at 30 seconds.
  const LocalOriginHandler handler(embedded_bundle(), std::string(kRemote));
  std::promise<Response> answer;
  handler.handle(std::string("kavri://localhost/favicon.ico"),
                 [&](Response r) { answer.set_value(std::move(r)); });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Response r = future.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(*r.headers.find("Content-Type"), "image/png");
}

}  // namespace
}  // namespace qb::assets
