#include "base/url.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using qb::url::HostKind;
using qb::url::Url;

// ---------------------------------------------------------------------------
// Conformance: the web-platform-tests URL cases.

// The case file is written for JavaScript, whose strings may hold lone
// surrogates; the URL API turns those into U+FFFD before parsing, and the JSON
// reader refuses them, so they are rewritten the same way first.
std::string replace_lone_surrogates(const std::string& text) {
  const auto hex4 = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    return std::strtol(text.substr(at + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const long cp = hex4(i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const long next = hex4(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 2);  // any escape: keep the pair so "\\u" stays literal
      i += 2;
    }
  }
  return out;
}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Empty when the parse matches the expectation, else what differs.
std::string compare(const nlohmann::json& t) {
  const std::string input = t["input"];
  const auto parsed = t["base"].is_null() ? qb::url::parse(input)
                                          : qb::url::parse(input, t["base"].get<std::string>());
  if (t.value("failure", false))
    return parsed ? "parsed as " + parsed->href() + ", should fail" : "";
  if (!parsed)
    return "failed (" + parsed.error().message + "), should give " + t["href"].get<std::string>();
  std::string diff;
  const auto check = [&](const char* field, const std::string& got) {
    if (t.contains(field) && t[field].get<std::string>() != got)
      diff += std::string(field) + ": got \"" + got + "\" want \"" + t[field].get<std::string>() +
              "\"; ";
  };
  const Url& u = *parsed;
  check("href", u.href());
  check("origin", u.origin());
  check("protocol", u.protocol());
  check("username", u.username);
  check("password", u.password);
  check("host", u.host_string());
  check("hostname", u.hostname());
  check("port", u.port_string());
  check("pathname", u.pathname());
  check("search", u.search());
  check("hash", u.hash());
  // A serialised URL must read back as itself, or stored addresses would drift.
  if (diff.empty()) {
    const auto again = qb::url::parse(u.href());
    if (!again || again->href() != u.href()) diff += "href does not parse back to itself; ";
  }
  return diff;
}

nlohmann::json read_cases(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::stringstream raw;
  raw << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(raw.str()), nullptr, false);
}

TEST(UrlConformance, WebPlatformTestCases) {
  const auto cases = read_cases(std::filesystem::path(QB_URL_DATA) / "urltestdata.json");
  ASSERT_TRUE(cases.is_array());

  int ascii_total = 0, ascii_pass = 0, other_total = 0, other_pass = 0;
  for (const auto& t : cases) {
    if (t.is_string()) continue;  // a comment
    const std::string input = t["input"];
    const bool ascii = is_ascii(input) && (t["base"].is_null() || is_ascii(t["base"]));
    const std::string diff = compare(t);
    ++(ascii ? ascii_total : other_total);
    if (diff.empty())
      ++(ascii ? ascii_pass : other_pass);
    else
      ADD_FAILURE() << "input " << nlohmann::json(input).dump() << " base " << t["base"].dump()
                    << ": " << diff;
  }
  std::cout << "WHATWG URL conformance: ascii " << ascii_pass << "/" << ascii_total << ", other "
            << other_pass << "/" << other_total << "\n";
  RecordProperty("ascii_pass", ascii_pass);
  RecordProperty("other_pass", other_pass);
  EXPECT_EQ(ascii_total, 565) << "the case file is not the expected revision";
  EXPECT_EQ(other_total, 36) << "the case file is not the expected revision";
}

// Domain to ASCII as the web-platform-tests harness runs its host files: each input
// is read as the host of "https://<input>/x", which must give that host, path and
// href, or fail where the expected output is null.
TEST(UrlConformance, WebPlatformHostCases) {
  int total = 0, pass = 0;
  for (const char* name : {"toascii.json", "IdnaTestV2.json"}) {
    const auto cases = read_cases(std::filesystem::path(QB_URL_DATA) / name);
    ASSERT_TRUE(cases.is_array()) << name;
    for (const auto& t : cases) {
      if (t.is_string()) continue;  // a comment
      const std::string input = t["input"];
      // An empty host cannot be written in such a URL, and a "?" starts its query (in
      // this copy it also stands where characters were lost: see data/SOURCE.md).
      if (input.empty() || input.find('?') != std::string::npos) continue;
      ++total;
      const auto parsed = qb::url::parse("https://" + input + "/x");
      std::string diff;
      if (t["output"].is_null()) {
        if (parsed) diff = "gave host \"" + parsed->host_string() + "\", should fail";
      } else {
        const std::string host = t["output"];
        if (!parsed)
          diff = "failed (" + parsed.error().message + "), should give \"" + host + "\"";
        else if (parsed->host_string() != host || parsed->hostname() != host ||
                 parsed->pathname() != "/x" || parsed->href() != "https://" + host + "/x")
          diff = "gave " + parsed->href() + ", should give https://" + host + "/x";
      }
      if (diff.empty())
        ++pass;
      else
        ADD_FAILURE() << name << ": input " << nlohmann::json(input).dump() << ": " << diff;
    }
  }
  std::cout << "WHATWG URL host conformance: " << pass << "/" << total << "\n";
  RecordProperty("host_pass", pass);
  EXPECT_EQ(total, 2028) << "the case files are not the expected revision";
}

// ---------------------------------------------------------------------------
// What the rest of the program relies on.

Url must_parse(std::string_view input) {
  auto u = qb::url::parse(input);
  EXPECT_TRUE(u.has_value()) << input << ": " << (u ? "" : u.error().message);
  return u ? *u : Url{};
}

TEST(Url, OriginOfWebAndOpaqueUrls) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"http://kavri.localhost/sw.js", "http://kavri.localhost"},
      {"https://kavri.localhost/", "https://kavri.localhost"},
      {"https://erp.example.com:443/login", "https://erp.example.com"},  // default port dropped
      {"https://erp.example.com:8443/login?x#y", "https://erp.example.com:8443"},
      {"http://erp.example.com:443/", "http://erp.example.com:443"},  // 443 is not http's default
      {"HTTP://User:Pw@Example.COM:80/", "http://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"data:text/html,<p>hi</p>", "null"},
      {"foo://bar/baz", "null"},
      {"file:///C:/x", "null"},
      {"about:blank", "null"},
      {"blob:https://erp.example.com/3b6c0a2e", "https://erp.example.com"},
      {"blob:data:text/plain,x", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).origin(), c.origin) << c.input;
}

TEST(Url, HostKinds) {
  const Url local = must_parse("http://KAVRI.localhost/index.html");
  ASSERT_TRUE(local.host);
  EXPECT_EQ(local.host->kind, HostKind::Domain);
  EXPECT_EQ(local.hostname(), "kavri.localhost");

  const Url v4 = must_parse("http://127.0.0.1:9000/");
  ASSERT_TRUE(v4.host);
  EXPECT_EQ(v4.host->kind, HostKind::IPv4);
  EXPECT_EQ(v4.host->ipv4, 0x7F000001u);
  EXPECT_EQ(v4.host_string(), "127.0.0.1:9000");
  // Other spellings of the same address end up the same host.
  EXPECT_EQ(must_parse("http://0x7f.1/").host, v4.host);
  EXPECT_EQ(must_parse("http://2130706433/").host, v4.host);

  const Url v6 = must_parse("http://[0:0::1]/");
  ASSERT_TRUE(v6.host);
  EXPECT_EQ(v6.host->kind, HostKind::IPv6);
  EXPECT_EQ(v6.host->ipv6, (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(v6.hostname(), "[::1]");

  const Url custom = must_parse("foo://bar/x");
  ASSERT_TRUE(custom.host);
  EXPECT_EQ(custom.host->kind, HostKind::Opaque);
  EXPECT_EQ(custom.hostname(), "bar");
  EXPECT_FALSE(custom.is_special());

  const Url file = must_parse("file:///etc/hosts");
  ASSERT_TRUE(file.host);
  EXPECT_EQ(file.host->kind, HostKind::Empty);
  EXPECT_EQ(must_parse("file://localhost/etc/hosts").host, file.host);
  EXPECT_EQ(must_parse("foo:///x").host->kind, HostKind::Empty);

  const Url data = must_parse("data:,x");
  EXPECT_FALSE(data.host);
  EXPECT_TRUE(data.has_opaque_path());
}

TEST(Url, Components) {
  const Url u = must_parse("https://a:b@Example.com:8443/p/a%2fth/../q?x=1&y#frag");
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.username, "a");
  EXPECT_EQ(u.password, "b");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(u.search(), "?x=1&y");
  EXPECT_EQ(u.hash(), "#frag");
  EXPECT_EQ(u.href(), "https://a:b@example.com:8443/p/q?x=1&y#frag");

  // An empty query or fragment is kept in href but not shown by the getters.
  const Url empty = must_parse("http://h/?#");
  EXPECT_EQ(empty.query, "");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.href(), "http://h/?#");

  EXPECT_EQ(qb::url::default_port("https"), 443);
  EXPECT_EQ(qb::url::default_port("ws"), 80);
  EXPECT_EQ(qb::url::default_port("file"), std::nullopt);
  EXPECT_EQ(qb::url::default_port("foo"), std::nullopt);
}

TEST(Url, RelativeResolution) {
  const std::string base = "http://kavri.localhost/a/b/c?q#f";
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"d", "http://kavri.localhost/a/b/d"},
      {"../d", "http://kavri.localhost/a/d"},
      {"../../../../d", "http://kavri.localhost/d"},
      {"/sw.js", "http://kavri.localhost/sw.js"},
      {"?x", "http://kavri.localhost/a/b/c?x"},
      {"#g", "http://kavri.localhost/a/b/c?q#g"},
      {"", "http://kavri.localhost/a/b/c?q"},
      {"//erp.example.com/login", "http://erp.example.com/login"},
      {"\\\\erp.example.com\\login", "http://erp.example.com/login"},
      {"https:login", "https://login/"},
      {"http:login", "http://kavri.localhost/a/b/login"},  // same scheme: relative
      {"foo:bar", "foo:bar"},
  };
  for (const auto& c : cases) {
    const auto u = qb::url::parse(c.input, base);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
  // A pre-parsed base gives the same answers.
  const Url b = must_parse(base);
  EXPECT_EQ(qb::url::parse("../d", &b)->href(), "http://kavri.localhost/a/d");

  EXPECT_FALSE(qb::url::parse("sw.js"));                  // no base
  EXPECT_FALSE(qb::url::parse("sw.js", "not a url"));     // invalid base
  EXPECT_FALSE(qb::url::parse("sw.js", "data:,opaque"));  // a base with an opaque path
  EXPECT_EQ(qb::url::parse("#x", "data:,opaque")->href(), "data:,opaque#x");
}

TEST(Url, DomainsBeyondAscii) {
  // A shop's address is one origin however it is written: in Unicode, in the punycode
  // form browsers send in Origin headers, in capitals, percent-encoded.
  const struct {
    const char* input;
    const char* origin;
  } same[] = {
      {"https://\xC4\x8D"
       "esko.cz/login",
       "https://xn--esko-fua.cz"},
      {"https://xn--esko-fua.cz/login", "https://xn--esko-fua.cz"},
      {"https://XN--ESKO-FUA.CZ/", "https://xn--esko-fua.cz"},
      {"https://%C4%8C"
       "esko.cz/",
       "https://xn--esko-fua.cz"},  // U+010C, capital, mapped to U+010D
      {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.com:8443/",
       "https://xn--e1afmkfd.com:8443"},
      {"https://shop.xn--e1afmkfd.com/", "https://shop.xn--e1afmkfd.com"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de"},  // non-transitional: sharp s kept
  };
  for (const auto& c : same) EXPECT_EQ(must_parse(c.input).origin(), c.origin) << c.input;

  // Refused, whichever label holds the fault and however its prefix is written.
  for (const char* input : {
           "http://xn--bcher-kv.example/",       // not canonical punycode
           "http://shop.XN--bcher-kv.example/",  // the same in a later label, in capitals
           "http://xn--abc-/",                   // decodes to ASCII only
           "http://a.Xn--abc-.example/",
           "http://a.xn--/",                                                 // empty
           "http://xn--zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz/",  // overflow
           "http://xn--\xC3\xBC/",  // non-ASCII after the prefix
           "http://%C2%AD/",        // maps to nothing
           "http://a\xE2\x80\x8D"
           "b.example/",  // a joiner where none may stand
       }) {
    EXPECT_FALSE(qb::url::parse(input)) << input;
  }
}

TEST(Url, HostileInputFailsCleanlyOrEncodes) {
  // Invalid UTF-8 is read as U+FFFD, never passed through raw.
  EXPECT_EQ(must_parse("http://h/\xFF\xC0?\xED\xA0\x80").href(),
            "http://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(qb::url::parse("http://\xFF/"));
  // NUL bytes inside are data, not the end of the text.
  EXPECT_EQ(must_parse(std::string_view("foo:a\0b", 7)).pathname(), "a%00b");
  EXPECT_FALSE(qb::url::parse(std::string_view("http://a\0b/", 11)));
  // Oversized numbers fail instead of wrapping.
  EXPECT_FALSE(qb::url::parse("http://h:99999999999999999999999/"));
  EXPECT_FALSE(qb::url::parse("http://4294967296/"));
  EXPECT_FALSE(qb::url::parse("http://0x100000000/"));
  EXPECT_FALSE(qb::url::parse("http://[1:2:3:4:5:6:7:8:9]/"));
  // Long inputs are handled in one pass.
  std::string deep = "http://h/";
  for (int i = 0; i < 20000; ++i) deep += "../a/";
  EXPECT_EQ(must_parse(deep).pathname(), "/a/");
  const std::string long_host = "http://" + std::string(100000, 'a') + "/";
  EXPECT_EQ(must_parse(long_host).hostname().size(), 100000u);
}

}  // namespace
