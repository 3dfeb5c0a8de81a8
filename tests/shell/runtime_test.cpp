#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <random>

#include "shell/window.hpp"
#include "tests/shell/fake_engine.hpp"

namespace qb::shell {
namespace {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("qb-runtime-test-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    runtime = std::make_unique<Runtime>([this](EventLoop&) { return std::make_unique<FakeEngine>(log); });
    deps.identifier = "com.quillbrook.app";
    deps.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.string();
      if (name == "LOCALAPPDATA") return (home / "local").string();
      if (name == "LANG") return std::string("de_AT.UTF-8");
      return std::nullopt;
    };
    deps.page_side = [](const std::string& window, const std::string& webview, const app::WindowRecord&) {
      PageSide side;
      side.init_scripts = {"/* for " + window + "/" + webview + " */"};
      side.protocols.push_back(ProtocolRoute{.scheme = "kavri", .handler = {}});
      side.protocols.push_back(ProtocolRoute{.scheme = "ipc", .handler = {}});
      return side;
    };
    record.url = app::classify_window_url("https://erp.example.com/login");
  }
  void TearDown() override {
    runtime.reset();
    std::filesystem::remove_all(home);
  }
  [[nodiscard]] std::filesystem::path profile() const {
#if defined(_WIN32)
    return home / "local" / "com.quillbrook.app";
#else
    return home / ".local/share/com.quillbrook.app";
#endif
  }

  std::shared_ptr<FakeEngine::Log> log = std::make_shared<FakeEngine::Log>();
  std::filesystem::path home;
  std::unique_ptr<Runtime> runtime;
  WindowDeps deps;
  app::WindowRecord record;
};

TEST_F(RuntimeTest, CreatingAWindowMakesTheProfileAndRegistersWindowAndWebview) {
  ASSERT_TRUE(create_window(*runtime, record, deps).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(profile()));

  ASSERT_EQ(log->environments.size(), 1u);
  EXPECT_EQ(log->environments[0].data_folder, profile());
  EXPECT_EQ(log->environments[0].language, "de-AT");
  EXPECT_EQ(log->environments[0].browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  ASSERT_EQ(log->webviews.size(), 1u);
  EXPECT_EQ(log->webviews[0].url, "https://erp.example.com/login");
  EXPECT_EQ(log->webviews[0].init_scripts, std::vector<std::string>{"/* for main/main */"});

  EXPECT_TRUE(runtime->window("main").has_value());
  EXPECT_TRUE(runtime->has_webview("main"));
  auto context = runtime->data_context(profile());
  EXPECT_EQ(context->protocols, (std::vector<std::string>{"kavri", "ipc"}));

  // The label is taken now.
  auto again = create_window(*runtime, record, deps);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(log->environments.size(), 1u);
}

TEST_F(RuntimeTest, CreationFailuresLeaveNothingBehind) {
  log->fail_webview = "no display";
  auto failed = create_window(*runtime, record, deps);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "failed to create webview: no display");
  EXPECT_FALSE(runtime->window("main").has_value());
  EXPECT_FALSE(runtime->has_webview("main"));

  auto bad_proxy = record;
  bad_proxy.label = "other";
  bad_proxy.proxyUrl = url::parse("https://proxy:1").value();
  auto refused = create_window(*runtime, bad_proxy, deps);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Invalid proxy url");
}

TEST(RuntimeMissingEngine, ShowsTheDialogOnceAndWritesNothing) {
  auto log = std::make_shared<FakeEngine::Log>();
  log->available = false;
  Runtime runtime([&](EventLoop&) { return std::make_unique<FakeEngine>(log); });
  auto home = std::filesystem::temp_directory_path() / ("qb-missing-" + std::to_string(std::random_device{}()));
  WindowDeps deps{.identifier = "com.quillbrook.app",
                  .env = [&](std::string_view n) -> std::optional<std::string> {
                    return n == "HOME" || n == "LOCALAPPDATA" ? std::optional<std::string>(home.string())
                                                              : std::nullopt;
                  },
                  .page_side = {}};
  auto made = create_window(runtime, app::WindowRecord{}, deps);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(log->dialogs, 1);
  EXPECT_TRUE(log->environments.empty());
  EXPECT_FALSE(std::filesystem::exists(home));
}

TEST_F(RuntimeTest, ClosingTheLastWindowEndsTheLoopWithCodeZero) {
  std::vector<std::string> events;
  runtime->on_run_event([&](const RunEvent& e) {
    switch (e.kind) {
      case RunEventKind::Ready:
        events.push_back("ready");
        ASSERT_TRUE(create_window(*runtime, record, deps).has_value());
        // The system asks the window to close; the engine then reports it gone.
        runtime->loop().post([&] { log->callbacks.on_window_event("main", WindowEventKind::CloseRequested); });
        runtime->loop().post([&] { log->callbacks.on_window_event("main", WindowEventKind::Destroyed); });
        break;
      case RunEventKind::WindowEvent:
        events.push_back(e.label + (e.window_event == WindowEventKind::Destroyed ? " destroyed" : " close"));
        break;
      case RunEventKind::ExitRequested:
        // The last window going asks for the end without a code of its own.
        events.push_back(e.exit_code ? "exit requested with a code" : "exit requested");
        break;
      case RunEventKind::Exit: events.push_back("exit"); break;
    }
  });
  EXPECT_EQ(runtime->run(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "main close", "main destroyed", "exit requested", "exit"}));
  EXPECT_EQ(log->closed, std::vector<std::string>{"main"});
  EXPECT_TRUE(log->shut_down);
  EXPECT_FALSE(runtime->window("main").has_value());
  // After the end, posts fail: replies that can no longer reach a page are dropped.
  EXPECT_FALSE(runtime->loop().post([] {}));
}

TEST_F(RuntimeTest, APageClosingItsViewKeepsTheWindowAndTheLoop) {
  bool still_running = false;
  runtime->on_run_event([&](const RunEvent& e) {
    if (e.kind != RunEventKind::Ready) return;
    ASSERT_TRUE(create_window(*runtime, record, deps).has_value());
    runtime->loop().post([&] { log->callbacks.on_window_event("main", WindowEventKind::WebviewClosedByPage); });
    runtime->loop().post([&] {
      still_running = runtime->window("main").has_value() && !runtime->has_webview("main");
      runtime->request_close_all();
    });
    runtime->loop().post([&] { log->callbacks.on_window_event("main", WindowEventKind::Destroyed); });
  });
  EXPECT_EQ(runtime->run(), 0);
  EXPECT_TRUE(still_running);
}

TEST_F(RuntimeTest, AnEngineFailureEndsTheLoopWithANonZeroCode) {
  runtime->on_run_event([&](const RunEvent& e) {
    if (e.kind != RunEventKind::Ready) return;
    ASSERT_TRUE(create_window(*runtime, record, deps).has_value());
    runtime->loop().post([&] { log->callbacks.on_engine_failed("killed by signal 9"); });
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtime->run(), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("killed by signal 9"), std::string::npos);
}

}  // namespace
}  // namespace qb::shell
