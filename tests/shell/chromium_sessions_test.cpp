// The Linux engine's record of the browser's targets, from sequences of DevTools
// events as the browser sends them, with no browser.
#include <gtest/gtest.h>

#include "shell/chromium/sessions.hpp"

namespace qb::shell::chromium {
namespace {

using json = nlohmann::json;
// Both addresses go to Sessions::attached as the window list: a top-level page with no opener on
// either one counts as a window for a view.
constexpr std::string_view kBoot = "data:text/html,boot";
constexpr std::string_view kApp = "https://x/login";
// The addresses the browser opens windows for us on: the boot page and the app's own.
const std::vector<std::string> kWindows{std::string(kBoot), std::string(kApp)};

// Builds the params of an attach event. The target id is the session id with "t-" in front, so
// "page-1" has target "t-page-1". openerId is set only when an opener is given.
json attached(const std::string& session, const std::string& type, const std::string& url = "",
              const std::string& opener = "") {
  json info{{"targetId", "t-" + session}, {"type", type}, {"url", url}};
  if (!opener.empty()) info["openerId"] = opener;
  return {{"sessionId", session}, {"targetInfo", std::move(info)}};
}

// Each case starts from a fresh Sessions holding one claimed top-level page, "page-1". It then
// attaches "new" under the given parent and checks both the returned Attachment and the webview
// the new record serves.
TEST(ChromiumSessions, WhatEachAttachedTargetCallsFor) {
  struct Case {
    const char* what;
    std::string parent, type, url;
    Attachment expected;
    std::string webview;  // it serves
    // The target id of the page that opened the window; "t-page-1" marks a window opened by the
    // claimed page.
    std::string opener = "";
    // Passed as attached's fourth argument: the browser is opening a window whose address is not
    // known yet.
    bool window_expected = false;
  };
  // Read together, the rows show the rule. A page with no opener becomes a window for a view if it
  // is on a window address, or if its address is empty while a window is expected. An opener turns
  // either case into ResumeAndDetach. Children of the claimed page, and profile-wide workers, are
  // set up and serve "main". A child of an unknown parent is set up but serves nothing.
  const Case cases[] = {
      {"a frame in another process of a webview's page", "page-1", "iframe", "https://x/",
       Attachment::SetUp, "main"},
      {"a worker of a webview's page", "page-1", "worker", "", Attachment::SetUp, "main"},
      {"a target inside one that is not ours", "stranger", "iframe", "", Attachment::SetUp, ""},
      {"the app window on the boot page", "", "page", std::string(kBoot),
       Attachment::WindowForAView, ""},
      {"the app window started on the app's address", "", "page", std::string(kApp),
       Attachment::WindowForAView, ""},
      {"a window a page opened itself", "", "page", "https://x/popup", Attachment::ResumeAndDetach,
       ""},
      {"a window a page opened on the app's address", "", "page", std::string(kApp),
       Attachment::ResumeAndDetach, "", "t-page-1"},
      {"the window the browser is opening, before it has an address", "", "page", "",
       Attachment::WindowForAView, "", "", true},
      {"a window a page opened while the browser opens ours", "", "page", "",
       Attachment::ResumeAndDetach, "", "t-page-1", true},
      {"a service worker of the profile", "", "service_worker", "https://x/sw.js",
       Attachment::SetUp, "main"},
      {"a shared worker of the profile", "", "shared_worker", "", Attachment::SetUp, "main"},
      {"anything else", "", "other", "", Attachment::ResumeAndDetach, ""},
  };
  for (const auto& c : cases) {
    Sessions sessions;
    // The last argument, "main", is the label that the profile-wide workers in the cases end up
    // serving.
    sessions.attached(attached("page-1", "page", std::string(kBoot)), "", kWindows, false, "main");
    sessions.find("page-1")->webview = "main";  // claimed by the webview
    sessions.find("page-1")->top_level = true;
    EXPECT_EQ(sessions.attached(attached("new", c.type, c.url, c.opener), c.parent, kWindows,
                                c.window_expected, "main"),
              c.expected)
        << c.what;
    // Checked before dereferencing: a record exists for every outcome, ResumeAndDetach included.
    ASSERT_NE(sessions.find("new"), nullptr) << c.what << ": every session is recorded";
    EXPECT_EQ(sessions.find("new")->webview, c.webview) << c.what;
  }
}

// The top page is claimed by "main", and a separate session "oopif" is attached under it, so
// lookups can be checked across two sessions.
TEST(ChromiumSessions, FramesTheirAddressesAndMainWorldsAcrossNavigations) {
  Sessions sessions;
  sessions.attached(attached("page", "page", std::string(kBoot)), "", kWindows, false, "main");
  sessions.find("page")->webview = "main";
  sessions.attached(attached("oopif", "iframe"), "page", kWindows, false, "main");
  // Shapes Runtime.executionContextCreated params; isDefault true marks a frame's main world
  // rather than an isolated one.
  auto context = [](long id, const std::string& frame, bool main_world) {
    return json{
        {"context", {{"id", id}, {"auxData", {{"frameId", frame}, {"isDefault", main_world}}}}}};
  };
  // Contexts 1 and 2 are the main and isolated worlds of frame "top". frameNavigated keeps url
  // plus urlFragment, and navigatedWithinDocument replaces top's address.
  const std::pair<std::string, json> events[] = {
      {"Runtime.executionContextCreated", context(1, "top", true)},
      {"Runtime.executionContextCreated", context(2, "top", false)},  // the shell's own world
      {"Runtime.executionContextCreated", context(3, "same-site", true)},
      {"Page.frameNavigated", {{"frame", {{"id", "top"}, {"url", "https://x/login"}}}}},
      {"Page.frameNavigated",
       {{"frame", {{"id", "same-site"}, {"url", "https://x/f"}, {"urlFragment", "#a"}}}}},
      {"Page.navigatedWithinDocument", {{"frameId", "top"}, {"url", "https://x/login#done"}}},
  };
  for (const auto& [method, params] : events) EXPECT_TRUE(sessions.track(method, params, "page"));
  EXPECT_TRUE(
      sessions.track("Runtime.executionContextCreated", context(7, "cross", true), "oopif"));
  // A Fetch event is not session bookkeeping: track returns false and leaves it to the caller.
  EXPECT_FALSE(sessions.track("Fetch.requestPaused", json::object(), "page"));

  const Session& page = *sessions.find("page");
  // frame_of_context maps a world of either kind to its frame; an unknown id gives an empty
  // string.
  EXPECT_EQ(sessions.frame_of_context(page, 2), "top");
  EXPECT_EQ(sessions.frame_of_context(page, 3), "same-site");
  EXPECT_EQ(sessions.frame_of_context(page, 9), "");
  EXPECT_EQ(sessions.url_of_frame(page, "top"), "https://x/login#done");
  EXPECT_EQ(sessions.url_of_frame(page, "same-site"), "https://x/f#a");
  // Only a document in the page's own top frame counts as the page's commit.
  EXPECT_EQ(page.top_commits, 0);
  // opened_on keeps the address given in the attach event.
  EXPECT_EQ(page.opened_on, kBoot);
  // A commit counts only when the frame id equals the page's own target id, "t-page". Frame "top"
  // above did not match, so the count was still 0.
  sessions.track("Page.frameNavigated", {{"frame", {{"id", "t-page"}, {"url", "https://x/"}}}},
                 "page");
  EXPECT_EQ(page.top_commits, 1);
  // Replies reach a frame's main world, in whichever session hosts the frame.
  ASSERT_NE(sessions.session_of_frame("main", "top"), nullptr);
  // frame_context holds main worlds only: "top" maps to 1, not to the isolated 2.
  EXPECT_EQ(sessions.session_of_frame("main", "top")->frame_context.at("top"), 1);
  ASSERT_NE(sessions.session_of_frame("main", "cross"), nullptr);
  // A frame whose world was created in the "oopif" session resolves to that session.
  EXPECT_EQ(sessions.session_of_frame("main", "cross")->id, "oopif");
  // A label that does not own the frame finds nothing.
  EXPECT_EQ(sessions.session_of_frame("other", "top"), nullptr);

  // A main world that goes takes its frame's entry with it, not another world's.
  sessions.track("Runtime.executionContextDestroyed", {{"executionContextId", 2}}, "page");
  // Removing isolated world 2 leaves the main-world entry in place.
  EXPECT_EQ(sessions.session_of_frame("main", "top")->frame_context.at("top"), 1);
  sessions.track("Runtime.executionContextDestroyed", {{"executionContextId", 1}}, "page");
  // Once main world 1 is gone, the frame has no entry and the lookup returns null.
  EXPECT_EQ(sessions.session_of_frame("main", "top"), nullptr);
  // A frame that is removed leaves no address behind; a navigation clears the worlds.
  sessions.track("Page.frameDetached", {{"frameId", "same-site"}}, "page");
  EXPECT_EQ(sessions.url_of_frame(page, "same-site"), "");
  sessions.track("Runtime.executionContextsCleared", json::object(), "page");
  EXPECT_EQ(sessions.frame_of_context(page, 3), "");
  // Events of a session never attached change nothing.
  EXPECT_TRUE(sessions.track("Runtime.executionContextCreated", context(1, "x", true), "ghost"));
  EXPECT_EQ(sessions.find("ghost"), nullptr);
}

// Detaching a child returns nullopt. Detaching the claimed page returns its webview label. A
// second detach of the same id returns nullopt again, and afterwards nothing is left.
TEST(ChromiumSessions, ADetachedSessionIsForgottenAndNamesTheWebviewWhosePageItWas) {
  Sessions sessions;
  sessions.attached(attached("page", "page", std::string(kBoot)), "", kWindows, false, "main");
  sessions.find("page")->webview = "main";
  sessions.find("page")->top_level = true;
  sessions.attached(attached("frame", "iframe"), "page", kWindows, false, "main");
  // page_of_target looks sessions up by target id, and only pages qualify.
  EXPECT_EQ(sessions.page_of_target("t-page"), sessions.find("page"));
  EXPECT_EQ(sessions.page_of_target("t-frame"), nullptr) << "a frame is no page";

  EXPECT_EQ(sessions.detached("frame"), std::nullopt);
  EXPECT_EQ(sessions.find("frame"), nullptr);
  EXPECT_EQ(sessions.detached("page"), "main");
  EXPECT_EQ(sessions.detached("page"), std::nullopt) << "only once";
  EXPECT_TRUE(sessions.empty());
}

// owner_of_frame resolves the frame id of a request paused browser-wide. A page's target id, or
// any frame tracked in it, gives the page, and a worker's target id gives the worker.
TEST(ChromiumSessions, ARequestPausedForTheWholeBrowserBelongsToTheTargetItsFrameNames) {
  Sessions sessions;
  sessions.attached(attached("page", "page", std::string(kBoot)), "", kWindows, false, "main");
  sessions.find("page")->webview = "main";
  sessions.track("Page.frameNavigated", {{"frame", {{"id", "child"}, {"url", "https://x/f"}}}},
                 "page");
  // Attached with no parent, so it serves the "main" label that was passed in.
  sessions.attached(attached("sw", "service_worker"), "", kWindows, false, "main");
  // The popup names the page as its opener, which makes it a window serving no webview.
  sessions.attached(attached("popup", "page", "https://x/popup", "t-page"), "", kWindows, false,
                    "main");
  EXPECT_EQ(sessions.owner_of_frame("t-page"), sessions.find("page"));
  // "child" is known only because its navigation was tracked in the page's session.
  EXPECT_EQ(sessions.owner_of_frame("child"), sessions.find("page")) << "a frame of its process";
  EXPECT_EQ(sessions.owner_of_frame("t-sw"), sessions.find("sw")) << "a worker names itself";
  // A window a page opened serves no webview: its requests are nobody's.
  EXPECT_EQ(sessions.owner_of_frame("t-popup"), nullptr);
  EXPECT_EQ(sessions.owner_of_frame("unknown"), nullptr);
  EXPECT_EQ(sessions.owner_of_frame(""), nullptr);
}

}  // namespace
}  // namespace qb::shell::chromium
