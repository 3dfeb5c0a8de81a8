/*
 * Tests Runtime and create_window against FakeEngine. A window is created in steps: it is opened
 * and registered first, then the data folder is settled and made, then the environment and finally
 * the webview are created. Any failure removes what was registered and closes the window. The
 * RuntimeTest fixture gives each test a temporary home folder, a runtime whose engine factory
 * returns a FakeEngine sharing log, and an env that knows only HOME and LANG. Tests that run the
 * loop create their window from the RunReady event and post fake engine events, so these run in
 * order on the loop thread after the handler returns.
 */
#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "shell/window.hpp"
#include "tests/shell/fake_engine.hpp"

namespace qb::shell {
namespace {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps concurrent runs apart, and the folder is removed and made again so
    // each test starts from an empty home.
    home = std::filesystem::temp_directory_path() /
           ("qb-runtime-test-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // The factory captures this to hand the shared log to the engine and ignores the EventLoop it
    // is given. value() throws if creation fails, so a failed creation ends the test here.
    runtime = std::move(
        Runtime::create([this](EventLoop&) -> std::expected<std::unique_ptr<Engine>, std::string> {
          return std::make_unique<FakeEngine>(log);
        }).value());
    deps.identifier = "com.quillbrook.app";
    // Only HOME and LANG answer, so on Linux the profile falls back to
    // HOME/.local/share/com.quillbrook.app and the language comes out as "de-AT".
    deps.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.string();
      if (name == "LANG") return std::string("de_AT.UTF-8");
      return std::nullopt;
    };
#if defined(_WIN32)
    // On Windows the application-data folder is home/local, so the profile stays inside the
    // temporary home.
    deps.app_data = [this]() -> std::expected<std::string, std::string> {
      return (home / "local").string();
    };
#endif
    // The init script names both labels, so a test can see which window and webview the page side
    // was built for. The order kavri, ipc is the order the registry reports at 515.
    deps.page_side = [](const std::string& window_label, const WebviewDesc& view) {
      PageSide side;
      side.init_scripts = {"/* for " + window_label + "/" + view.label + " */"};
      side.protocols.push_back(CustomProtocol{.name = "kavri", .handler = {}});
      side.protocols.push_back(CustomProtocol{.name = "ipc", .handler = {}});
      return side;
    };
    // Window and webview share the label, so the registry is queried with "main" for both.
    window.label = webview.label = "main";
    webview.url = "https://erp.example.com/login";
  }
  void TearDown() override {
    // The runtime is destroyed before its profile folder is deleted.
    runtime.reset();
    std::filesystem::remove_all(home);
  }
  // The path data_folder should reach with the fixture's deps on each platform.
  [[nodiscard]] std::filesystem::path profile() const {
#if defined(_WIN32)
    return home / "local" / "com.quillbrook.app";
#else
    return home / ".local/share/com.quillbrook.app";
#endif
  }

  // A default member initializer, so the log already exists when SetUp's engine factory captures
  // it.
  std::shared_ptr<FakeEngine::Log> log = std::make_shared<FakeEngine::Log>();
  std::filesystem::path home;
  std::unique_ptr<Runtime> runtime;
  WindowDeps deps;
  WindowDesc window;
  WebviewDesc webview;
};

TEST_F(RuntimeTest, CreatingAWindowMakesTheProfileAndRegistersWindowAndWebview) {
  ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(profile()));

  ASSERT_EQ(log->environments.size(), 1u);
  EXPECT_EQ(std::filesystem::path(log->environments[0].data_folder), profile());
  EXPECT_EQ(log->environments[0].language, "de-AT");
  EXPECT_EQ(log->environments[0].browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  ASSERT_EQ(log->webviews.size(), 1u);
  EXPECT_EQ(log->webviews[0].webview.url, "https://erp.example.com/login");
  EXPECT_EQ(log->webviews[0].page.init_scripts, std::vector<std::string>{"/* for main/main */"});

  EXPECT_TRUE(runtime->registry().window("main").has_value());
  EXPECT_TRUE(runtime->registry().has_webview("main"));
  // The data context is keyed by the profile path, and it records the custom protocols the page
  // side declared.
  auto context = runtime->registry().data_context(profile().string());
  EXPECT_EQ(context->protocols, (std::vector<std::string>{"kavri", "ipc"}));

  // The label is taken now.
  auto again = create_window(*runtime, window, webview, deps);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(log->environments.size(), 1u);
}

TEST_F(RuntimeTest, CreationFailuresLeaveNothingBehind) {
  // Each half of a creation names itself.
  const std::pair<CreateError, std::string_view> failures[] = {
      {{CreateError::Stage::Webview, "no display"}, "failed to create webview: no display"},
      {{CreateError::Stage::Window, "no display"}, "failed to create window: no display"},
      {{CreateError::Stage::Window, ""}, "failed to create window"},
  };
  // Every pass reuses "main", which a taken label would refuse (see 518), so each failed attempt
  // has to unregister it.
  for (const auto& [error, text] : failures) {
    log->fail_webview = error;
    auto failed = create_window(*runtime, window, webview, deps);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, text);
    EXPECT_FALSE(runtime->registry().window("main").has_value());
    EXPECT_FALSE(runtime->registry().has_webview("main"));
  }

  auto other = window;
  other.label = "other";
  // fail_webview is still set from the loop. "Invalid proxy url" coming back instead shows the
  // proxy is refused before the webview step.
  auto bad_proxy = webview;
  bad_proxy.label = "other";
  // An https URL parses, but browser_arguments refuses it as a proxy.
  bad_proxy.proxy = url::parse("https://proxy:1").value();
  auto refused = create_window(*runtime, other, bad_proxy, deps);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Invalid proxy url");
}

TEST_F(RuntimeTest, TheWindowComesFirstAndGoesAgainWhenTheEngineFails) {
  // Shown before the engine's cold start, registered so it can be closed meanwhile.
  log->during_environment = [&] {
    EXPECT_TRUE(runtime->registry().window("main").has_value());
    EXPECT_FALSE(runtime->registry().has_webview("main"));
  };
  ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
  EXPECT_EQ(log->order, (std::vector<std::string>{"open main", "environment", "webview main"}));

  // An environment that fails takes the window it was meant for away with it.
  auto other = window;
  auto other_view = webview;
  other.label = other_view.label = "other";
  // This gives the second window its own folder under the profile.
  other_view.data_directory = "second";
  log->during_environment = {};
  log->order.clear();
  log->fail_environment = "no engine";
  auto failed = create_window(*runtime, other, other_view, deps);
  ASSERT_FALSE(failed.has_value());
  // An environment failure carries the webview prefix, and its kind is Failed. The order at 570
  // shows the window is closed after the failure.
  EXPECT_EQ(failed.error().text, "failed to create webview: no engine");
  EXPECT_EQ(failed.error().kind, WindowError::Kind::Failed);
  EXPECT_EQ(log->order, (std::vector<std::string>{"open other", "environment", "close other"}));
  EXPECT_FALSE(runtime->registry().window("other").has_value());
}

TEST_F(RuntimeTest, TheDataFolderIsSettledOnceTheWindowIsUp) {
  // Where the profile goes is asked only after the window is shown; when that
  // fails, the window goes again and nothing is written.
  int asked = 0;
  // The lambda counts calls and checks that only the window open came before; its error becomes
  // the window error unchanged.
  deps.app_data = [&]() -> std::expected<std::string, std::string> {
    ++asked;
    EXPECT_EQ(log->order, (std::vector<std::string>{"open main"}));
    return std::unexpected("no application-data folder");
  };
  auto failed = create_window(*runtime, window, webview, deps);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(failed.error().text, "no application-data folder");
  EXPECT_EQ(failed.error().kind, WindowError::Kind::Failed);
  EXPECT_EQ(log->order, (std::vector<std::string>{"open main", "close main"}));
  EXPECT_FALSE(runtime->registry().window("main").has_value());
  // Nothing is written, because the folder is made only after app_data answers.
  EXPECT_FALSE(std::filesystem::exists(profile()));
}

TEST_F(RuntimeTest, TheEngineIsAskedWhetherItIsThereOnceBeforeTheFirstWebview) {
  // Not when the runtime is made: the engine may still be looking then.
  EXPECT_EQ(log->availability_asked, 0);
  ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
  // The first create_window asks once; the answer is then kept.
  EXPECT_EQ(log->availability_asked, 1);
  // The answer is fixed from then on.
  log->available = false;
  auto other = window;
  auto other_view = webview;
  other.label = other_view.label = "other";
  EXPECT_TRUE(create_window(*runtime, other, other_view, deps).has_value());
  EXPECT_EQ(log->availability_asked, 1);
  EXPECT_EQ(log->dialogs, 0);
}

TEST_F(RuntimeTest, AWindowClosedWhileTheEngineStartsGetsNoWebview) {
  log->during_environment = [&] {
    // The engine reports the window destroyed while the environment is still being made, as if the
    // user closed it during the cold start.
    log->callbacks.on_window_event("main", WindowEventKind::Destroyed);
  };
  auto made = create_window(*runtime, window, webview, deps);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().text, "failed to create window");
  // Not a failure: the program is simply ending.
  EXPECT_EQ(made.error().kind, WindowError::Kind::Closed);
  // No webview step follows, and there is no "close main" because the window is already gone.
  EXPECT_EQ(log->order, (std::vector<std::string>{"open main", "environment"}));
  EXPECT_FALSE(runtime->registry().window("main").has_value());
  EXPECT_FALSE(runtime->registry().has_webview("main"));
}

// An absent engine makes create_window fail with the install message, shows the dialog once, makes
// no environment and never creates the home folder.
TEST(RuntimeMissingEngine, ShowsTheDialogOnceAndWritesNothing) {
  auto log = std::make_shared<FakeEngine::Log>();
  log->available = false;
  auto created =
      Runtime::create([&](EventLoop&) -> std::expected<std::unique_ptr<Engine>, std::string> {
        return std::make_unique<FakeEngine>(log);
      });
  // The creation result is dereferenced unchecked; the factory here cannot fail.
  Runtime& runtime = **created;
  auto home = std::filesystem::temp_directory_path() /
              ("qb-missing-" + std::to_string(std::random_device{}()));
  WindowDeps deps{
      .identifier = "com.quillbrook.app",
      .env = [&](std::string_view n) -> std::optional<std::string> {
        return n == "HOME" ? std::optional<std::string>(home.string()) : std::nullopt;
      },
      .app_data = [&]() -> std::expected<std::string, std::string> { return home.string(); },
      .page_side = {}};
  WindowDesc window;
  WebviewDesc webview;
  window.label = webview.label = "main";
  auto made = create_window(runtime, window, webview, deps);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().text, "Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(log->dialogs, 1);
  EXPECT_TRUE(log->environments.empty());
  EXPECT_FALSE(std::filesystem::exists(home));
}

TEST_F(RuntimeTest, ClosingTheLastWindowEndsTheLoopWithCodeZero) {
  std::vector<std::string> events;
  runtime->on_run_event([&](const RunEvent& e) {
    if (std::holds_alternative<RunReady>(e)) {
      events.push_back("ready");
      ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
      // The system asks the window to close; the engine then reports it gone.
      runtime->loop().post(
          [&] { log->callbacks.on_window_event("main", WindowEventKind::CloseRequested); });
      runtime->loop().post(
          [&] { log->callbacks.on_window_event("main", WindowEventKind::Destroyed); });
    } else if (const auto* w = std::get_if<RunWindowEvent>(&e)) {
      events.push_back(w->label +
                       (w->kind == WindowEventKind::Destroyed ? " destroyed" : " close"));
    } else if (const auto* asked = std::get_if<RunExitRequested>(&e)) {
      // The last window going asks for the end without a code of its own.
      events.push_back(asked->code ? "exit requested with a code" : "exit requested");
    } else if (std::holds_alternative<RunExit>(e)) {
      events.push_back("exit");
    }
  });
  // Run ends with 0, and the events come in the order close request, destruction, exit request,
  // exit. The engine was asked to close "main" and was shut down.
  EXPECT_EQ(runtime->run(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "main close", "main destroyed",
                                              "exit requested", "exit"}));
  EXPECT_EQ(log->closed, std::vector<std::string>{"main"});
  EXPECT_TRUE(log->shut_down);
  EXPECT_FALSE(runtime->registry().window("main").has_value());
  // After the end, posts fail: replies that can no longer reach a page are dropped.
  EXPECT_FALSE(runtime->loop().post([] {}));
}

TEST_F(RuntimeTest, APageClosingItsViewKeepsTheWindowAndTheLoop) {
  bool still_running = false;
  runtime->on_run_event([&](const RunEvent& e) {
    if (!std::holds_alternative<RunReady>(e)) return;
    ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
    runtime->loop().post(
        [&] { log->callbacks.on_window_event("main", WindowEventKind::WebviewClosedByPage); });
    runtime->loop().post([&] {
      still_running = runtime->registry().window("main").has_value() &&
                      !runtime->registry().has_webview("main");
      runtime->request_close_all();
    });
    runtime->loop().post(
        [&] { log->callbacks.on_window_event("main", WindowEventKind::Destroyed); });
  });
  EXPECT_EQ(runtime->run(), 0);
  EXPECT_TRUE(still_running);
}

// The window's activation and its webview's keyboard focus both report a change;
// the handler hears of each change once.
TEST_F(RuntimeTest, EachFocusChangeReachesTheHandlerOnce) {
  std::vector<WindowEventKind> heard;
  runtime->on_run_event([&](const RunEvent& e) {
    // Focus events arrive after RunReady, so they are recorded before the early return. A repeat
    // of the same kind is dropped: the six posted events become four.
    if (const auto* w = std::get_if<RunWindowEvent>(&e);
        w && (w->kind == WindowEventKind::Focused || w->kind == WindowEventKind::Blurred))
      heard.push_back(w->kind);
    if (!std::holds_alternative<RunReady>(e)) return;
    ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
    using K = WindowEventKind;
    for (K kind : {K::Focused, K::Focused, K::Blurred, K::Blurred, K::Focused, K::Blurred})
      runtime->loop().post([&, kind] { log->callbacks.on_window_event("main", kind); });
    runtime->loop().post([&] { runtime->request_close_all(); });
    runtime->loop().post(
        [&] { log->callbacks.on_window_event("main", WindowEventKind::Destroyed); });
  });
  EXPECT_EQ(runtime->run(), 0);
  using K = WindowEventKind;
  EXPECT_EQ(heard, (std::vector<K>{K::Focused, K::Blurred, K::Focused, K::Blurred}));
}

TEST_F(RuntimeTest, AnEngineFailureEndsTheLoopWithANonZeroCode) {
  runtime->on_run_event([&](const RunEvent& e) {
    if (!std::holds_alternative<RunReady>(e)) return;
    ASSERT_TRUE(create_window(*runtime, window, webview, deps).has_value());
    runtime->loop().post([&] { log->callbacks.on_engine_failed("killed by signal 9"); });
  });
  // stderr is captured so the test can check that the engine's failure reason is printed while run
  // returns 1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtime->run(), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("killed by signal 9"), std::string::npos);
}

TEST(RuntimeCreation, AnEngineThatCannotBeMadeIsTheRuntimesFailure) {
  auto created =
      Runtime::create([](EventLoop&) -> std::expected<std::unique_ptr<Engine>, std::string> {
        // The factory's error text becomes the error of Runtime::create unchanged.
        return std::unexpected("no COM");
      });
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "no COM");
}

TEST_F(RuntimeTest, AnotherStartWaitsUntilSetUpIsDone) {
  int other_starts = 0;
  runtime->on_another_start([&] { ++other_starts; });
  runtime->on_run_event([&](const RunEvent& e) {
    if (!std::holds_alternative<RunReady>(e)) return;
    // Asked while the configured windows are still being made: held back.
    log->callbacks.on_another_start();
    log->callbacks.on_another_start();
    EXPECT_EQ(other_starts, 0);
    EXPECT_FALSE(runtime->setup_done());
    runtime->mark_setup_done();
    EXPECT_EQ(other_starts, 2);
    runtime->mark_setup_done();  // recorded once
    log->callbacks.on_another_start();
    EXPECT_EQ(other_starts, 3);
    // The handler ends the loop itself; no window was made.
    runtime->request_exit(0);
  });
  EXPECT_EQ(runtime->run(), 0);
}

TEST_F(RuntimeTest, AfterEveryWindowWasAskedToCloseAnotherStartOpensNothing) {
  // A signal closes the program while its windows are being made, and another start
  // hands itself over meanwhile: its windows would keep the closing program running.
  int other_starts = 0;
  runtime->on_another_start([&] { ++other_starts; });
  runtime->on_run_event([&](const RunEvent& e) {
    if (!std::holds_alternative<RunReady>(e)) return;
    log->callbacks.on_another_start();
    // request_close_all before setup is done drops the held start, and the start after
    // mark_setup_done is dropped as well.
    runtime->request_close_all();
    runtime->mark_setup_done();
    log->callbacks.on_another_start();
    EXPECT_EQ(other_starts, 0);
    runtime->request_exit(0);
  });
  EXPECT_EQ(runtime->run(), 0);
}

}  // namespace
}  // namespace qb::shell
