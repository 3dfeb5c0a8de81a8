#include "shell/crash_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/percent.hpp"
#include "shell/page_recovery.hpp"

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

// Crashes at the given seconds from a start, and which of them are recovered from.
struct Schedule {
  std::string what;
  std::vector<std::chrono::milliseconds> crashes;
  std::vector<bool> recovered;
};

TEST(CrashRecovery, AtMostThreeRecoveriesInAnyMinute) {
  const std::vector<Schedule> schedules{
      {"four at once: the fourth ends it", {0ms, 0ms, 0ms, 0ms}, {true, true, true, false}},
      {"every 20 s for ever: never more than three in a minute",
       {0s, 20s, 40s, 60s, 80s, 100s, 120s},
       {true, true, true, true, true, true, true}},
      {"every 19 s: the fourth falls inside the first one's minute",
       {0s, 19s, 38s, 57s},
       {true, true, true, false}},
      {"refusals are not counted: one more once the oldest is a minute old",
       {0s, 1s, 2s, 3s, 30s, 59999ms, 60s, 60s},
       {true, true, true, false, false, false, true, false}},
      {"a quiet minute clears everything",
       {0s, 1s, 2s, 62s, 62s, 62s, 62s},
       {true, true, true, true, true, true, false}},
  };
  const auto start = CrashRecovery::Clock::time_point{} + 1h;
  for (const auto& s : schedules) {
    CrashRecovery recovery;
    std::vector<bool> got;
    for (auto at : s.crashes) got.push_back(recovery.should_recover(start + at));
    EXPECT_EQ(got, s.recovered) << s.what;
  }
}

TEST(CrashRecovery, PagesAndTheBrowserAreCountedApart) {
  // One limiter per page and one for the browser: a page that crashed three times
  // does not stop the browser from being started again.
  const auto t = CrashRecovery::Clock::time_point{} + 1h;
  CrashRecovery page;
  CrashRecovery browser;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(page.should_reload(t));
  EXPECT_FALSE(page.should_reload(t));
  EXPECT_TRUE(browser.should_recover(t));
  // The page's old name and the general one share one count.
  CrashRecovery both;
  EXPECT_TRUE(both.should_reload(t));
  EXPECT_TRUE(both.should_recover(t));
  EXPECT_TRUE(both.should_reload(t));
  EXPECT_FALSE(both.should_recover(t));
}

// A page's renderer dying (Crash) or the pause before a try ending (Retry), at a time,
// with the view on the shell's page or not; what should come of it.
struct PageEvent {
  enum { Crash, Retry } what;
  std::chrono::milliseconds at;
  bool own_page;
  std::optional<PageCrashes::After> after;  // Crash
  std::optional<bool> load_first;           // Retry
  std::optional<std::chrono::milliseconds> retry_at = std::nullopt;
};

struct PageSchedule {
  std::string what;
  std::vector<PageEvent> events;
};

TEST(PageCrashes, PastTheBudgetTheShellsPageAndTriesAfterGrowingPauses) {
  using A = PageCrashes::After;
  constexpr auto C = PageEvent::Crash;
  constexpr auto R = PageEvent::Retry;
  const std::vector<PageEvent> budget{
      {C, 0s, false, A::Reload, {}}, {C, 1s, false, A::Reload, {}}, {C, 2s, false, A::Reload, {}}};
  auto with_budget = [&](std::vector<PageEvent> rest) {
    std::vector<PageEvent> all = budget;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::vector<PageSchedule> schedules{
      {"each failed try waits longer: 1, 2, 5, then 5 minutes again",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {R, 63s, true, {}, true},
                    {C, 70s, false, A::ShowOwnPage, {}, 190s},
                    {R, 190s, true, {}, true},
                    {C, 200s, false, A::ShowOwnPage, {}, 500s},
                    {R, 500s, true, {}, true},
                    {C, 510s, false, A::ShowOwnPage, {}, 810s}})},
      {"a try that stays up a minute has recovered: reloads again, and pauses from 1 minute",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {R, 63s, true, {}, true},
                    {C, 124s, false, A::Reload, {}},
                    {C, 125s, false, A::Reload, {}},
                    {C, 126s, false, A::Reload, {}},
                    {C, 127s, false, A::ShowOwnPage, {}, 187s}})},
      {"the shell's page losing its renderer: shown again with the same try, three times a "
       "minute, then left; the try still comes",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {C, 10s, true, A::ShowOwnPage, {}, 63s},
                    {C, 11s, true, A::ShowOwnPage, {}, 63s},
                    {C, 12s, true, A::ShowOwnPage, {}, 63s},
                    {C, 13s, true, A::Leave, {}, 63s},
                    {R, 63s, true, {}, true}})},
      {"the user went on by \"Try again\": the pause's end loads nothing, and a crash of "
       "what they went to within a minute is a failed try",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {R, 63s, false, {}, false},
                    {C, 80s, false, A::ShowOwnPage, {}, 200s}})},
      {"a try that dies before its document comes is a failed try, not the shell's page",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {R, 63s, true, {}, true},
                    {C, 64s, true, A::ShowOwnPage, {}, 184s}})},
      {"a pause's end before its time, or a second one, loads nothing",
       with_budget({{C, 3s, false, A::ShowOwnPage, {}, 63s},
                    {R, 62999ms, true, {}, false},
                    {R, 63s, true, {}, true},
                    {R, 64s, true, {}, false}})},
      {"no pause's end counts before the budget is used up",
       {{C, 0s, false, A::Reload, {}}, {R, 120s, true, {}, false}}},
  };
  const auto start = CrashRecovery::Clock::time_point{} + 1h;
  for (const auto& s : schedules) {
    PageCrashes page;
    for (std::size_t i = 0; i < s.events.size(); ++i) {
      const PageEvent& e = s.events[i];
      if (e.what == PageEvent::Crash) {
        EXPECT_EQ(page.crashed(start + e.at, e.own_page), *e.after) << s.what << ", event " << i;
      } else {
        EXPECT_EQ(page.retry(start + e.at, e.own_page), *e.load_first) << s.what << ", event " << i;
      }
      if (e.retry_at) {
        EXPECT_EQ(page.retry_at(), start + *e.retry_at) << s.what << ", event " << i;
      }
    }
  }
}

std::string page_of(const std::string& url) {
  const std::string prefix = "data:text/html;charset=utf-8,";
  EXPECT_EQ(url.substr(0, prefix.size()), prefix);
  // Its own canonical form: nothing but unreserved characters and escapes.
  EXPECT_EQ(
      url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%",
                            prefix.size()),
      std::string::npos);
  return std::string(as_text(percent_decode(url.substr(prefix.size()))));
}

TEST(StoppedRespondingPage, SaysWhatHappenedAndLinksToTheFirstAddress) {
  const std::string page =
      page_of(stopped_responding_url("Quillbrook", "https://erp.example/login?a=1&b=2", 1min));
  EXPECT_NE(page.find("<h1>Quillbrook stopped responding</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("It is tried again by itself in 1 minute."), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"https://erp.example/login?a=1&amp;b=2\">Try again</a>"),
            std::string::npos)
      << page;
  // Needs no script: none in it, and none allowed to run from it.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos) << "a field left unfilled";

  // Whatever the title and address hold stays text.
  const std::string hostile =
      page_of(stopped_responding_url("<b>\"x\"</b>", "https://e.example/\"><script>", 1min));
  EXPECT_EQ(hostile.find("<b>"), std::string::npos);
  EXPECT_EQ(hostile.find("<script>"), std::string::npos);
  EXPECT_NE(hostile.find("&lt;b&gt;&quot;x&quot;&lt;/b&gt; stopped responding"), std::string::npos);
  EXPECT_NE(page_of(stopped_responding_url("", "https://e.example/", 1min))
                .find("<h1>The business system stopped responding</h1>"),
            std::string::npos);

  // The time left, rounded up.
  const std::pair<CrashRecovery::Clock::duration, std::string> pauses[] = {
      {2min, "2 minutes"}, {5min, "5 minutes"},   {61s, "2 minutes"}, {59800ms, "1 minute"},
      {1s, "1 second"},    {2500ms, "3 seconds"}, {0s, "1 second"}};
  for (const auto& [pause, text] : pauses)
    EXPECT_NE(page_of(stopped_responding_url("Q", "https://e.example/", pause))
                  .find("tried again by itself in " + text + "."),
              std::string::npos)
        << text;
}

// The recovery carried out through a fake engine on a real loop, with pauses of
// milliseconds.
struct FakeView {
  std::vector<std::string> calls;
  std::string address = "https://erp.example/login";
  PageRecovery::Engine engine() {
    return {
        .reload = [this] { calls.push_back("reload"); },
        .navigate =
            [this](const std::string& url) {
              calls.push_back(url.starts_with("data:") ? "own page" : "navigate " + url);
              address = url;
            },
        .address = [this] { return address; },
    };
  }
};

TEST(PageRecovery, ReloadsThenShowsItsPageThenTriesTheFirstAddressByItself) {
  EventLoop loop;
  FakeView view;
  PageRecovery recovery(loop, "main", "Quillbrook", "https://erp.example/login", view.engine(),
                        {20ms, 40ms});
  for (int i = 0; i < 5; ++i) recovery.renderer_died();
  // The fifth: the shell's page lost its own renderer, and is shown again.
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"reload", "reload", "reload", "own page", "own page"}));
  ASSERT_TRUE(loop.run_until([&] { return view.calls.size() == 6; }, EventLoop::Clock::now() + 5s));
  EXPECT_EQ(view.calls.back(), "navigate https://erp.example/login");
  // The try died too: the page again, and after the longer pause the next try.
  recovery.renderer_died();
  EXPECT_EQ(view.calls.back(), "own page");
  ASSERT_TRUE(loop.run_until([&] { return view.calls.size() == 8; }, EventLoop::Clock::now() + 5s));
  EXPECT_EQ(view.calls.back(), "navigate https://erp.example/login");
}

TEST(PageRecovery, ARendererLostBeforeTheEngineNamesTheShellsPageIsThatPages) {
  EventLoop loop;
  FakeView view;
  PageRecovery recovery(loop, "main", "Quillbrook", "https://erp.example/login", view.engine(),
                        {20ms, 10s});
  for (int i = 0; i < 4; ++i) recovery.renderer_died();
  ASSERT_EQ(view.calls.back(), "own page");
  // The engine has not yet told of the shell's page when its renderer dies.
  view.address = "https://erp.example/login";
  recovery.renderer_died();
  EXPECT_EQ(view.calls.back(), "own page");
  // Shown again with the try it had, not the next, longer pause.
  ASSERT_TRUE(loop.run_until([&] { return view.calls.size() == 6; }, EventLoop::Clock::now() + 5s));
  EXPECT_EQ(view.calls.back(), "navigate https://erp.example/login");
}

TEST(PageRecovery, LoadsNothingOnceTheUserWentOnOrTheViewWentAway) {
  EventLoop loop;
  FakeView view;
  {
    PageRecovery recovery(loop, "main", "Quillbrook", "https://erp.example/login", view.engine(),
                          {20ms});
    for (int i = 0; i < 4; ++i) recovery.renderer_died();
    ASSERT_EQ(view.calls.back(), "own page");
    // "Try again" taken: the page's own link went to the first address.
    view.address = "https://erp.example/login";
    (void)loop.run_until([] { return false; }, EventLoop::Clock::now() + 200ms);
    EXPECT_EQ(view.calls.size(), 4u) << view.calls.back();

    // Shown again for a try that died; then the view goes before the pause ends.
    recovery.renderer_died();
    ASSERT_EQ(view.calls.back(), "own page");
  }
  (void)loop.run_until([] { return false; }, EventLoop::Clock::now() + 200ms);
  EXPECT_EQ(view.calls.size(), 5u) << view.calls.back();
}

}  // namespace
}  // namespace qb::shell
