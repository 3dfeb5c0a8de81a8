/*
 * Unit tests for the pieces the Linux engine uses to drive the browser. Each runs without a
 * browser, except where /bin/sh stands in for it by copying fd 3 to fd 4, so what comes back is
 * exactly what was written. Together they cover base64 and the NUL-ended framing of the DevTools
 * pipe, and the options and command line the browser is started with. They also check the command
 * list each attached target receives, the conversion of paused Fetch requests into the shell's
 * HTTP requests and back, and the dropped-file, geometry and page-port helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/chromium/base64.hpp"
#include "shell/chromium/chromium_engine.hpp"
#include "shell/chromium/command_line.hpp"
#include "shell/chromium/dropped_files.hpp"
#include "shell/chromium/framing.hpp"
#include "shell/chromium/geometry.hpp"
#include "shell/chromium/interception.hpp"
#include "shell/chromium/page_port.hpp"
#include "shell/chromium/pipe_process.hpp"
#include "shell/chromium/target_setup.hpp"
#include "shell/engine_settings.hpp"

namespace qb::shell::chromium {
namespace {

// Every prefix length from 0 to 256 covers all three padding cases and every byte value. The fixed
// pairs check "=" and "==" padding, and the decoder skips an embedded newline.
TEST(Base64, RoundTripsEveryLengthAndByte) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t n = 0; n <= all.size(); n += 1) {
    Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
  }
  EXPECT_EQ(base64_encode(to_bytes("Ma")), "TWE=");
  EXPECT_EQ(base64_encode(to_bytes("M")), "TQ==");
  EXPECT_EQ(base64_decode("TW\nE="), to_bytes("Ma"));
}

TEST(ChromiumOptions, EnvironmentOverridesForTestsOnly) {
  // Environment lookups go through the given function, so no real variable is read. With none set,
  // the defaults shown apply.
  auto none =
      options_from_environment([](std::string_view) { return std::optional<std::string>(); });
  EXPECT_EQ(none.executable, "/usr/lib/chromium/chromium");
  EXPECT_TRUE(none.extra_args.empty());
  EXPECT_FALSE(none.keep_stderr);

  auto some = options_from_environment([](std::string_view n) -> std::optional<std::string> {
    if (n == "QUILLBROOK_CHROMIUM") return "/opt/c";
    // Leading, trailing and doubled spaces are dropped, leaving two arguments.
    if (n == "QUILLBROOK_CHROMIUM_ARGS") return " --a  --b=c ";
    return std::nullopt;
  });
  EXPECT_EQ(some.executable, "/opt/c");
  EXPECT_EQ(some.extra_args, (std::vector<std::string>{"--a", "--b=c"}));
}

}  // namespace
}  // namespace qb::shell::chromium

namespace qb::shell::chromium {
namespace {

using json = nlohmann::json;

// The expected list fixes the order. The pipe switch and profile come first, then the fixed
// switches, browser_arguments split on spaces, language, extensions, window size and extra_args,
// with --app last.
TEST(CommandLine, ProfileArgumentsWindowAndBootPage) {
  EnvironmentOptions env{
      .data_folder = "/p",
      .browser_arguments = "--disable-features=X  --autoplay-policy=no-user-gesture-required",
      .language = "de-AT",
      .browser_extensions = false,
      .scroll_bar_style = ScrollBarStyle::Default};
  WindowDesc window;
  window.title = "Quill & <brook>";
  // A fractional width is written as the whole number 1280 in --window-size.
  window.width = 1280.4;
  window.height = 820;
  const auto args = browser_command_line(
      env, window,
      {.profile = "/p", .as_root = false, .extra_args = {"--x"}, .app_url = {}, .own_hosts = {}});
  const std::vector<std::string> expected{
      "--remote-debugging-pipe",
      "--user-data-dir=/p",
      "--no-first-run",
      "--no-default-browser-check",
      "--class=Quillbrook",
      "--disable-features=X",
      "--autoplay-policy=no-user-gesture-required",
      "--lang=de-AT",
      "--disable-extensions",
      "--window-size=1280,820",
      "--x",
      "--app=" + boot_url("Quill & <brook>"),
  };
  EXPECT_EQ(args, expected);
  // The title is escaped for the page and percent-encoded for the address.
  EXPECT_EQ(
      boot_url("Quill & <brook>"),
      "data:text/html,<%21doctype%20html><title>Quill%20%26amp%3B%20%26lt%3Bbrook%26gt%3B</title>");

  // A position adds --window-position, and an empty language drops every --lang switch. Running as
  // root adds --no-sandbox and --test-type.
  window.x = 10;
  window.y = 20;
  env.browser_extensions = true;
  env.language.clear();
  const auto root = browser_command_line(env, window,
                                         {.profile = "/tmp/private",
                                          .as_root = true,
                                          .extra_args = {},
                                          .app_url = {},
                                          .own_hosts = {}});
  auto has = [&](std::string_view a) { return std::ranges::find(root, a) != root.end(); };
  EXPECT_TRUE(has("--user-data-dir=/tmp/private"));
  EXPECT_TRUE(has("--window-position=10,20"));
  EXPECT_TRUE(has("--no-sandbox") && has("--test-type"));
  EXPECT_FALSE(has("--disable-extensions"));
  EXPECT_FALSE(
      std::ranges::any_of(root, [](const std::string& a) { return a.starts_with("--lang"); }));
  // With app_url set, --app carries that address instead of the boot page.
  const auto direct = browser_command_line(env, window,
                                           {.profile = "/p",
                                            .as_root = false,
                                            .extra_args = {},
                                            .app_url = "https://x/login",
                                            .own_hosts = {}});
  EXPECT_EQ(direct.back(), "--app=https://x/login");
}

// extra_args holds two resolver switches with another argument between them; all of them must end
// up in one switch behind the shell's own hosts.
TEST(CommandLine, TheShellsOwnHostsNeverResolveWhateverRulesAreGivenBesides) {
  const EnvironmentOptions env{.data_folder = "/p",
                               .browser_arguments = "--disable-features=X",
                               .language = {},
                               .browser_extensions = true,
                               .scroll_bar_style = ScrollBarStyle::Default};
  const auto args =
      browser_command_line(env, WindowDesc{},
                           {.profile = "/p",
                            .as_root = false,
                            .extra_args = {"--host-resolver-rules=MAP a.test 1.2.3.4", "--x",
                                           "--host-resolver-rules=MAP b.test c.test"},
                            .app_url = {},
                            .own_hosts = {"kavri.localhost", "ipc.localhost"}});
  std::vector<std::string> rules;
  std::ranges::copy_if(args, std::back_inserter(rules),
                       [](const std::string& a) { return a.starts_with("--host-resolver-rules"); });
  // One switch, ours first: the browser keeps only the last one given, and the first
  // rule that names a host is the one it follows.
  EXPECT_EQ(rules, std::vector<std::string>{"--host-resolver-rules=MAP kavri.localhost ~NOTFOUND, "
                                            "MAP ipc.localhost ~NOTFOUND, MAP a.test 1.2.3.4, "
                                            "MAP b.test c.test"});
  // Merging must not move --app from the end.
  EXPECT_TRUE(args.back().starts_with("--app="));
}

TEST(CommandLine, TheFirstWindowOpensOnTheAppsAddressUnlessItsRequestNeedsUs) {
  // web_address lowercases the scheme, drops the default port 80 and adds a root path. A non-web
  // address gives an empty string.
  EXPECT_EQ(web_address("HTTP://127.0.0.1:80"), "http://127.0.0.1/");
  EXPECT_EQ(web_address("data:text/html,x"), "");
  struct Case {
    const char* what;
    std::string url;
    bool user_agent;
    bool direct;
  };
  const Case cases[] = {
      {"a web address", "https://shop.example/login", false, true},
      {"a plain http address", "http://127.0.0.1:8080/login", false, true},
      {"written as the browser writes it", "HTTP://127.0.0.1:80", false, true},
      {"one of the shell's own hosts", "http://kavri.localhost/index.html", false, false},
      {"the webview's own user agent", "https://shop.example/login", true, false},
      {"no address", "", false, false},
      {"not a web address", "about:blank", false, false},
  };
  // The window opens directly on web_address(url) only in three conditions together: the address
  // is http(s), its host is not a custom protocol of the page, and the webview sets no user agent.
  // Every other case gets the boot page built from the title.
  for (const auto& c : cases) {
    ViewDesc first;
    first.window.title = "Quillbrook";
    first.webview.url = c.url;
    if (c.user_agent) first.webview.user_agent = "Till/1";
    first.page.protocols.push_back({.name = "kavri", .handler = {}});
    EXPECT_EQ(app_window_url(first), c.direct ? web_address(c.url) : boot_url("Quillbrook"))
        << c.what;
  }
}

// Reduces a command list to its methods so that whole sequences compare at once.
std::vector<std::string> methods(const std::vector<Command>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(c.method);
  return out;
}

TEST(TargetSetup, PagesGetThePageSideWorkersTheInterceptionAndEveryTargetItsResume) {
  ViewDesc desc;
  desc.webview.label = "main";
  desc.page.init_scripts = {"/* one */", "/* two */"};
  desc.page.protocols = {{.name = "kavri", .handler = {}}, {.name = "ipc", .handler = {}}};

  // For a claimed page the commands run in this order: enabling domains, the port binding and
  // scripts, the drag guard in its own world, fetch interception, auto-attach, and last the
  // resume, which lets the paused target run.
  const auto page = target_setup("page", &desc);
  EXPECT_EQ(methods(page),
            (std::vector<std::string>{
                "Runtime.enable", "Page.enable", "Inspector.enable", "Runtime.addBinding",
                "Page.addScriptToEvaluateOnNewDocument", "Page.addScriptToEvaluateOnNewDocument",
                "Page.addScriptToEvaluateOnNewDocument", "Input.setInterceptDrags",
                "Runtime.addBinding", "Page.addScriptToEvaluateOnNewDocument", "Fetch.enable",
                "Target.setAutoAttach", "Runtime.runIfWaitingForDebugger"}));
  // The port script first, then the bridge's scripts in their order.
  EXPECT_NE(page[4].params["source"].get<std::string>().find("__kavriEnginePort"),
            std::string::npos);
  EXPECT_EQ(page[5].params["source"], "/* one */");
  EXPECT_EQ(page[6].params["source"], "/* two */");
  // The drop guard runs in the shell's own world, out of the page's reach.
  EXPECT_EQ(page[8].params["executionContextName"], "quillbrook-shell");
  EXPECT_EQ(page[9].params["worldName"], "quillbrook-shell");
  // One Request-stage pattern per custom protocol, in the order given, on the http scheme by
  // default.
  EXPECT_EQ(page[10].params["patterns"],
            json::parse(R"([{"urlPattern":"http://kavri.*","requestStage":"Request"},
                            {"urlPattern":"http://ipc.*","requestStage":"Request"}])"));

  // A service worker gets interception, auto-attach and the resume, and nothing of the page side.
  EXPECT_EQ(methods(target_setup("service_worker", &desc)),
            (std::vector<std::string>{"Fetch.enable", "Target.setAutoAttach",
                                      "Runtime.runIfWaitingForDebugger"}));
  // Not ours, or not a kind we serve: resumed and nothing else.
  EXPECT_EQ(methods(target_setup("iframe", nullptr)),
            (std::vector<std::string>{"Target.setAutoAttach", "Runtime.runIfWaitingForDebugger"}));
  // A type outside those served gets only the resume, not even auto-attach.
  EXPECT_EQ(methods(target_setup("other", &desc)),
            (std::vector<std::string>{"Runtime.runIfWaitingForDebugger"}));

  // The webview's settings that the browser takes per target.
  desc.webview.use_https_scheme = true;
  desc.webview.user_agent = "Shop/1";
  desc.webview.javascript = false;
  desc.webview.theme = Theme::Dark;
  // An alpha of 128 is neither clear nor opaque, so the check below shows how a partial value is
  // sent.
  desc.webview.background_color = Color{1, 2, 3, 128};
  desc.webview.drag_drop = false;
  const auto custom = target_setup("page", &desc);
  auto find = [&](std::string_view m) {
    auto it = std::ranges::find_if(custom, [&](const Command& c) { return c.method == m; });
    return it == custom.end() ? json() : it->params;
  };
  EXPECT_EQ(find("Network.setUserAgentOverride"), json::parse(R"({"userAgent":"Shop/1"})"));
  EXPECT_EQ(find("Emulation.setScriptExecutionDisabled"), json::parse(R"({"value":true})"));
  EXPECT_EQ(find("Emulation.setEmulatedMedia")["features"][0]["value"], "dark");
  // Only opaque or fully transparent backgrounds exist.
  EXPECT_EQ(find("Emulation.setDefaultBackgroundColorOverride"),
            json::parse(R"({"color":{"r":1,"g":2,"b":3,"a":1}})"));
  // With drag_drop off, the drag interception and its binding go, leaving one of the two
  // Runtime.addBinding commands.
  EXPECT_TRUE(find("Input.setInterceptDrags").is_null());
  EXPECT_EQ(std::ranges::count_if(
                custom, [](const Command& c) { return c.method == "Runtime.addBinding"; }),
            1);
  // use_https_scheme moves the interception patterns to the https scheme.
  EXPECT_EQ(find("Fetch.enable")["patterns"][0]["urlPattern"], "https://kavri.*");
}

// Every row of the settings table this engine applies changes what a page is given
// when the webview's value differs from the default description's.
TEST(TargetSetup, EveryAppliedSettingReachesThePage) {
  ViewDesc plain;
  // Joins the port script with each page command's method and params, so a setting that changes
  // anything a page is given shows as a different string.
  auto given = [](const ViewDesc& desc) {
    std::string all = port_script(desc.webview);
    for (const auto& c : target_setup("page", &desc)) all += c.method + c.params.dump();
    return all;
  };
  // Only rows marked Applied for this engine are checked; an Applied row with no case below fails
  // through the default branch.
  for (const auto& row : kEngineSettings) {
    if (row.chromium != SettingUse::Applied) continue;
    // The webview whose value differs in just this row.
    ViewDesc one;
    switch (row.id) {
      // Both zoom rows map onto the single zoom_hotkeys flag.
      case EngineSettingId::IsZoomControlEnabled:
      case EngineSettingId::IsPinchZoomEnabled:
        one.webview.zoom_hotkeys = true;
        break;
      case EngineSettingId::IsScriptEnabled:
        one.webview.javascript = false;
        break;
      case EngineSettingId::UserAgent:
        one.webview.user_agent = "Shop/1";
        break;
      case EngineSettingId::PreferredColorScheme:
        one.webview.theme = Theme::Light;
        break;
      case EngineSettingId::AreDevToolsEnabled:
        continue;  // always off: nothing differs
      default:
        ADD_FAILURE() << row.name << " is applied but this test does not know how to change it";
        continue;
    }
    EXPECT_NE(given(one), given(plain)) << row.name;
  }
}

TEST(Interception, RequestFromAPausedEventAndTheAnswers) {
  const auto paused = json::parse(R"({"requestId":"r1","request":{
      "url":"http://ipc.localhost/plugin%3Aapp%7Cversion","method":"POST",
      "headers":{"Content-Type":"application/json","Kavri-Callback":"12"},
      "postDataEntries":[{"bytes":"AAEC"},{"bytes":"/w=="}],"postData":"lossy"}})");
  // Headers are found by lower-case name. The body is the postDataEntries decoded and joined in
  // order, taken over the lossy postData text.
  const http::Request r = request_from_paused(paused);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.uri, "http://ipc.localhost/plugin%3Aapp%7Cversion");
  EXPECT_EQ(*r.headers.find("kavri-callback"), "12");
  EXPECT_EQ(r.body, (Bytes{0, 1, 2, 0xFF}));

  // With no entries, the postData text becomes the body, and a missing method defaults to GET.
  const auto text_only = json::parse(R"({"request":{"url":"u","postData":"a=1"}})");
  EXPECT_EQ(request_from_paused(text_only).body, to_bytes("a=1"));
  EXPECT_EQ(request_from_paused(text_only).method, "GET");
  // Whatever the browser sends, a request comes out.
  for (const char* odd :
       {R"({})", R"({"request":[]})",
        R"({"request":{"url":5,"headers":{"a":1},"postDataEntries":[1,{"bytes":2}]}})"})
    EXPECT_NO_THROW((void)request_from_paused(json::parse(odd))) << odd;

  // A response becomes fulfill params: the phrase is filled in from the status, headers become a
  // name/value list, and the body is base64.
  http::Response response;
  response.status = 200;
  response.headers.append("Content-Type", "text/plain");
  response.body = to_bytes("Ma");
  EXPECT_EQ(fulfill_params("r1", to_engine_response(response)), json::parse(R"({
      "requestId":"r1","responseCode":200,"responsePhrase":"OK",
      "responseHeaders":[{"name":"Content-Type","value":"text/plain"}],"body":"TWE="})"));
  // Refusing fails the request with BlockedByClient.
  EXPECT_EQ(refuse_params("r1"),
            json::parse(R"({"requestId":"r1","errorReason":"BlockedByClient"})"));
}

TEST(DroppedFiles, OnlyTheListsIndexedEntriesAreFiles) {
  // What Runtime.getProperties says of a FileList of two: its entries by index, and
  // its own length and prototype, which are no files.
  const auto properties = nlohmann::json::parse(R"({"result": [
    {"name": "0", "value": {"objectId": "file-a"}},
    {"name": "1", "value": {"objectId": "file-b"}},
    {"name": "length", "value": {"value": 2}},
    {"name": "__proto__", "value": {"objectId": "proto"}},
    {"name": "2"},
    {"name": "", "value": {"objectId": "nameless"}}
  ]})");
  // Only entries with a numeric name and an objectId count. An object with no result list gives an
  // empty list.
  EXPECT_EQ(file_entry_ids(properties), (std::vector<std::string>{"file-a", "file-b"}));
  EXPECT_TRUE(file_entry_ids(nlohmann::json::object()).empty());
}

TEST(Geometry, ClientSizeKeptWithinTheWindowsLimits) {
  WindowDesc w;
  w.min_width = 900;
  w.min_height = 600;
  // A size that already fits gives nullopt; otherwise each axis is moved into its limits, so
  // 500x100 becomes 900x600.
  EXPECT_EQ(clamp_client_size(w, {1280, 820}), std::nullopt);
  EXPECT_EQ(clamp_client_size(w, {900, 600}), std::nullopt);
  EXPECT_EQ(clamp_client_size(w, {500, 700}), (Size{900, 700}));
  EXPECT_EQ(clamp_client_size(w, {500, 100}), (Size{900, 600}));
  w.max_width = 1000;
  EXPECT_EQ(clamp_client_size(w, {4000, 700}), (Size{1000, 700}));
  // A description with no limits never clamps.
  EXPECT_EQ(clamp_client_size(WindowDesc{}, {1, 1}), std::nullopt);
  // The border is the window size minus the client size per axis, with 0 where the client is
  // larger.
  EXPECT_EQ(border_size({1290, 900}, {1280, 820}), (Size{10, 80}));
  EXPECT_EQ(border_size({100, 100}, {200, 50}), (Size{0, 50}));
}

TEST(PagePort, ScriptSettingsAndMessages) {
  WebviewDesc w;
  // Settings are baked into the script as constants, with no __QB_ placeholder left.
  const std::string off = port_script(w);
  EXPECT_EQ(off.find("__QB_"), std::string::npos);
  EXPECT_NE(off.find("const zoomHotkeys = false"), std::string::npos);
  w.zoom_hotkeys = true;
  EXPECT_NE(port_script(w).find("const zoomHotkeys = true"), std::string::npos);

  using K = PortMessage::Kind;
  // The first character gives the kind and the rest is the text: 'm' a web message, 'c' closed,
  // 'F' fullscreen entered. An empty string or an unknown letter gives nothing.
  EXPECT_EQ(parse_port_message("m{\"a\":1}")->kind, K::WebMessage);
  EXPECT_EQ(parse_port_message("m{\"a\":1}")->text, "{\"a\":1}");
  EXPECT_EQ(parse_port_message("m")->text, "");
  EXPECT_EQ(parse_port_message("c")->kind, K::Closed);
  EXPECT_EQ(parse_port_message("F")->kind, K::FullscreenEntered);
  EXPECT_FALSE(parse_port_message("").has_value());
  EXPECT_FALSE(parse_port_message("x").has_value());

  // A drop point needs an object with numeric x and y; anything else gives nothing.
  EXPECT_EQ(parse_drop_point(R"({"x":10.5,"y":20})")->x, 10.5);
  for (const char* bad : {"", "{}", "[1,2]", R"({"x":"1","y":2})", "{"})
    EXPECT_FALSE(parse_drop_point(bad)) << bad;
}

TEST(Framing, MessagesEndAtNulWhateverTheReadsAre) {
  const std::string stream = std::string("{\"id\":1}") + '\0' + "{}" + '\0' + '\0' + "{\"big\":\"" +
                             std::string(100000, 'x') + "\"}" + '\0';
  const std::vector<std::string> expected{"{\"id\":1}", "{}", "",
                                          "{\"big\":\"" + std::string(100000, 'x') + "\"}"};
  // Reads of 1, 3 and 4096 bytes, and the whole stream at once, all yield the same four messages,
  // including the empty one between two NULs, with nothing left pending.
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    NulFramer framer;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += step)
      framer.feed(std::string_view(stream).substr(at, step),
                  [&](std::string m) { got.push_back(std::move(m)); });
    EXPECT_EQ(got, expected) << step;
    EXPECT_EQ(framer.pending(), 0u);
  }
  // A message without its NUL is held back; pending counts its four bytes.
  NulFramer partial;
  partial.feed("{\"a\"", [](std::string) { ADD_FAILURE(); });
  EXPECT_EQ(partial.pending(), 4u);
}

// Messages far larger than the pipe's buffer, an empty one, and messages from two
// threads at once each reach the browser whole, ended by its NUL, in the order sent.
// The stand-in browser sends back what it reads, so the reader's framing shows what
// was written.
TEST(PipeProcess, MessagesOfAnySizeArriveWholeAndInOrder) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  // The callback may run on another thread, so the list is guarded by the mutex and the test waits
  // on cv. A call without a message is skipped.
  auto process = PipeProcess::spawn("/bin/sh", {"-c", "cat <&3 >&4"}, true,
                                    [&](std::optional<std::string> message) {
                                      if (!message) return;
                                      std::lock_guard g(m);
                                      got.push_back(std::move(*message));
                                      cv.notify_all();
                                    });
  ASSERT_TRUE(process.has_value()) << process.error();
  // Three MiB plus a byte, an empty message and 64 KiB plus one make messages cross many pipe
  // buffers at uneven points.
  const std::vector<std::string> sent{"{\"id\":1}", std::string(3 << 20, 'a') + "b", "",
                                      std::string(65537, 'c'), "{\"id\":2}"};
  // A second thread writing meanwhile: no message is cut into another.
  std::thread other([&] { EXPECT_TRUE((*process)->send(std::string(1 << 20, 'z'))); });
  for (const auto& message : sent) EXPECT_TRUE((*process)->send(message));
  other.join();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() == 6; }))
      << got.size();
  // The other thread's message may land anywhere among the rest, so it is removed before the order
  // is compared.
  std::erase(got, std::string(1 << 20, 'z'));
  EXPECT_EQ(got, sent);
  lock.unlock();
  (*process)->terminate();
  EXPECT_TRUE((*process)->wait_for(5000).has_value());
}

}  // namespace
}  // namespace qb::shell::chromium

namespace qb::shell::chromium {
namespace {

// take_post_data pulls the base64 postDataEntries out of the raw text before JSON parsing. It
// joins every entry into one body and rewrites the message with an empty list and an empty
// postData.
TEST(Interception, LargeBodiesAreTakenOutBeforeParsing) {
  Bytes big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  const std::string half = base64_encode(ByteView(big).first(150000));
  const std::string rest = base64_encode(ByteView(big).subspan(150000));
  // A header value holding "postDataEntries":[ and an escaped postData check that only the real
  // field is matched, not a look-alike inside a string.
  std::string message =
      R"({"method":"Fetch.requestPaused","params":{"requestId":"r","request":{"url":"http://ipc.localhost/x","method":"POST","headers":{"A":"\"postDataEntries\":["},"postData":"lossy \"text\" \\ here","postDataEntries":[{"bytes":")" +
      half + R"("},{"bytes":")" + rest + R"("}],"hasPostData":true}},"sessionId":"s"})";
  auto body = take_post_data(message);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, big);
  // What is left parses as the same message without the body.
  const auto parsed = nlohmann::json::parse(message);
  EXPECT_EQ(parsed["params"]["request"]["postDataEntries"], nlohmann::json::array());
  EXPECT_EQ(parsed["params"]["request"]["postData"], "");
  EXPECT_EQ(parsed["params"]["request"]["headers"]["A"], "\"postDataEntries\":[");
  EXPECT_EQ(parsed["sessionId"], "s");
  // The body taken out is handed to request_from_paused, which uses it in place of the emptied
  // entries.
  EXPECT_EQ(request_from_paused(parsed["params"], std::move(body)).body, big);

  // Anything unexpected is left to the parser, unchanged.
  for (std::string odd : {std::string(R"({"request":{"postDataEntries":[{"bytes":"QQ\u003d"}]}})"),
                          std::string(R"({"request":{"postDataEntries":[{"other":1}]}})"),
                          std::string(R"({"request":{"postDataEntries":[{"bytes":"QQ=="})"),
                          std::string(R"({"request":{"url":"u"}})")}) {
    const std::string before = odd;
    EXPECT_FALSE(take_post_data(odd).has_value()) << before;
    EXPECT_EQ(odd, before);
  }
}

}  // namespace
}  // namespace qb::shell::chromium

namespace qb::shell::chromium {
namespace {

// A framer made with true drops the text value of postData from a paused request as the bytes
// arrive. Escaped quotes and backslashes inside it do not end it early, even when a read splits an
// escape.
TEST(Framing, TheTextCopyOfABodyIsDroppedAsItArrivesWhateverTheReads) {
  // A header named postData, and a header value holding ,"postData":", come before the real field,
  // so only the request's own field may be dropped.
  const std::string head =
      R"({"method":"Fetch.requestPaused","params":{"request":{"url":"u","headers":{"postData":"kept","X":"a\"},\"postData\":\"b"},"postData":")";
  const std::string text = R"(\u0000\"quoted\" \\ back\\\"slash\\\\)" + std::string(5000, 'x');
  // postDataEntries, the body's exact form, passes through untouched.
  const std::string tail = R"(","postDataEntries":[{"bytes":"AA=="}]}}})";
  const std::string stream = head + text + tail + '\0' + "{\"id\":2}" + '\0';
  const std::vector<std::string> expected{head + tail, "{\"id\":2}"};
  // Steps of 1, 2, 3 and 7 split the escapes at every offset.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                           std::size_t{64}, stream.size()}) {
    NulFramer framer(true);
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += step)
      framer.feed(std::string_view(stream).substr(at, step),
                  [&](std::string m) { got.push_back(std::move(m)); });
    EXPECT_EQ(got, expected) << step;
  }
  // Off by default, and a message without the text form passes unchanged.
  NulFramer plain;
  std::vector<std::string> got;
  plain.feed(stream, [&](std::string m) { got.push_back(std::move(m)); });
  EXPECT_EQ(got.at(0), head + text + tail);
  // A broken message (a NUL inside the text) still ends at the NUL.
  NulFramer broken(true);
  got.clear();
  // A NUL before the closing quote still ends the message; the partial text is dropped and the
  // next message reads normally.
  broken.feed(head + "abc" + '\0' + "{}" + '\0',
              [&](std::string m) { got.push_back(std::move(m)); });
  EXPECT_EQ(got, (std::vector<std::string>{head, "{}"}));
}

}  // namespace
}  // namespace qb::shell::chromium
