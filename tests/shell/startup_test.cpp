/*
 * Tests for start-up's run(). StartupFixture builds a Platform whose hooks count context-thread
 * calls, hand out a FakeEngine that records into a shared log, and, through runtime_created, post
 * the test's after_ready callback once the runtime reports RunReady. The first test inspects the
 * recorded window and webview description from inside that callback. It then calls both protocol
 * handlers and the native message handler, and ends the run with a Destroyed event for the main
 * window. The death test covers each failing stage and checks the fatal text it prints.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "app/config.hpp"
#include "base/url.hpp"
#include "bridge/bridge.hpp"
#include "shell/runtime.hpp"
#include "tests/shell/fake_engine.hpp"

namespace qb::app {
namespace {

using shell::FakeEngine;

// Shared by both tests; each fixture owns its own home folder and log.
struct StartupFixture {
  std::shared_ptr<FakeEngine::Log> log = std::make_shared<FakeEngine::Log>();
  // A random suffix keeps fixtures in the same or concurrent runs from sharing a folder; the
  // destructor deletes it.
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("qb-startup-" + std::to_string(std::random_device{}()));
  // Counts run_on_context_thread calls; the first test expects exactly one.
  int context_threads = 0;
  std::function<void(shell::Runtime&)> after_ready;
  // When set, make_engine fails with this text instead of building a FakeEngine.
  std::optional<std::string> engine_error;

  Platform platform() {
    return Platform {
      .run_on_context_thread =
          [this](const std::function<void()>& work) {
            // The work runs inline on the caller's thread, and true reports that the thread
            // started; the death test swaps in a version that returns false.
            ++context_threads;
            work();
            return true;
          },
      .engine_folder_variable = {},
      .set_env = [](const std::string&, const std::string&) -> std::expected<void, std::string> {
        // Every variable is accepted and nothing is stored.
        return {};
      },
      .executable_folder = [] { return std::string("/opt/quillbrook"); },
      .make_engine =
          [this](shell::EventLoop&) -> std::expected<std::unique_ptr<shell::Engine>, std::string> {
        // An engine error wins over the fake, so start-up sees a failed engine.
        if (engine_error) return std::unexpected(*engine_error);
        return std::make_unique<FakeEngine>(log);
      },
      .runtime_created =
          [this](shell::Runtime& runtime) {
            // Added after start-up's own handler, so the windows exist by then.
            runtime.on_run_event([this, &runtime](const shell::RunEvent& e) {
              // Only RunReady triggers the callback; posting it makes after_ready a later loop
              // task rather than code run inside the event handler.
              if (std::holds_alternative<shell::RunReady>(e) && after_ready)
                runtime.loop().post([this, &runtime] { after_ready(runtime); });
            });
          },
      .env = [this](std::string_view name) -> std::optional<std::string> {
        // HOME is the only variable answered; elsewhere app_data is empty, so the data folder
        // comes from HOME.
        if (name == "HOME") return home.string();
        return std::nullopt;
      },
#if defined(_WIN32)
      .app_data = [this]() -> std::expected<std::string, std::string> { return home.string(); },
#else
      .app_data = {},  // $HOME, from env above
#endif
    };
  }
  // remove_all also deletes anything start-up wrote under the home folder.
  ~StartupFixture() {
    std::filesystem::remove_all(home);
  }
};

struct Answer {
  http::Response response;
  // Lets a test check that a handler answered off the calling thread.
  std::thread::id thread;  // the thread that answered
};

// Turns a handler's asynchronous responder into a blocking call, waiting up to 5 s; the promise is
// shared so the responder stays valid whichever thread calls it.
Answer answer(const shell::ProtocolHandler& handler, http::Request request) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  handler("main", std::move(request), [promise](http::Response r) {
    promise->set_value(Answer{std::move(r), std::this_thread::get_id()});
  });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

TEST(Startup, OpensTheConfiguredWindowWithTheBridgeAndTheLocalOrigin) {
  StartupFixture f;
  std::vector<std::string> groups;
  bool checked = false;
  // Runs on the loop thread once the runtime is ready; every check of the created window happens
  // here.
  f.after_ready = [&](shell::Runtime& runtime) {
    ASSERT_EQ(f.log->webviews.size(), 1u);
    const shell::ViewDesc& desc = f.log->webviews[0];
    EXPECT_EQ(desc.webview.label, "main");
    EXPECT_EQ(desc.window.label, "main");
    EXPECT_EQ(desc.window.title, "Quillbrook");
    EXPECT_EQ(desc.webview.url, std::string(login_url()));
    EXPECT_EQ(desc.window.width, 1280);
    EXPECT_EQ(desc.window.min_height, 600);
    EXPECT_EQ(desc.window.icon.width, 32u);
    // A 32 by 32 icon at 4 RGBA bytes per pixel gives 4096 bytes.
    EXPECT_EQ(desc.window.icon.rgba.size(), 32u * 32u * 4u);
    EXPECT_TRUE(desc.webview.drag_drop);
    EXPECT_TRUE(runtime.setup_done());
    ASSERT_FALSE(desc.page.init_scripts.empty());
    EXPECT_NE(desc.page.init_scripts.front().find("isKavri"), std::string::npos);
    // The page scripts of the built-in command groups, in the groups' fixed order.
    auto from = desc.page.init_scripts.begin();
    // Each built-in plugin that has a script must appear in the init scripts; each search starts
    // after the previous match, so the scripts must also be in registry order.
    const auto builtin = bridge::PluginRegistry::builtin();
    for (const auto& plugin : builtin.plugins()) {
      if (plugin.script.empty()) continue;
      from = std::find_if(from, desc.page.init_scripts.end(), [&](const std::string& script) {
        return script.find(plugin.script) != std::string::npos;
      });
      ASSERT_NE(from, desc.page.init_scripts.end()) << plugin.name;
      ++from;
      groups.push_back(plugin.name);
    }
    // Order matters: index 0 is the local origin and index 1 is the ipc channel.
    ASSERT_EQ(desc.page.protocols.size(), 2u);
    EXPECT_EQ(desc.page.protocols[0].name, "kavri");
    EXPECT_EQ(desc.page.protocols[1].name, "ipc");

    // The local origin answers for the site's origin, off the loop thread.
    auto [sw, sw_thread] =
        answer(desc.page.protocols[0].handler,
               {.method = "GET", .uri = "kavri://localhost/sw.js", .headers = {}, .body = {}});
    // This code runs on the loop thread, so a different id shows the handler answered elsewhere.
    EXPECT_NE(sw_thread, std::this_thread::get_id());
    EXPECT_EQ(sw.status, 200);
    ASSERT_NE(sw.headers.find("Access-Control-Allow-Origin"), nullptr);
    // CORS is granted only to the login page's origin.
    EXPECT_EQ(*sw.headers.find("Access-Control-Allow-Origin"),
              url::parse(login_url()).value().origin());
    http::Response preflight =
        answer(desc.page.protocols[1].handler,
               {.method = "OPTIONS", .uri = "ipc://localhost/x", .headers = {}, .body = {}})
            .response;
    EXPECT_EQ(preflight.status, 200);

    // A malformed native message is reported in the page, through the runtime.
    desc.page.on_message("main", "not json", "https://erp.example.com/login", shell::FrameToken());
    // The error is reported through the loop, so the check runs as a task posted after on_message.
    runtime.loop().post([&] {
      ASSERT_EQ(f.log->evaluated.size(), 1u);
      EXPECT_EQ(f.log->evaluated[0].webview, "main");
      EXPECT_NE(f.log->evaluated[0].script.find("JSON error: "), std::string::npos);

      checked = true;
      // Destroying the main window ends run(); checked proves this task ran before that.
      f.log->callbacks.on_window_event("main", shell::WindowEventKind::Destroyed);
    });
  };
  // run() returns only after the Destroyed event above, so the flags are read after the whole
  // callback chain has finished.
  EXPECT_EQ(run(f.platform()), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(f.context_threads, 1);
  EXPECT_EQ(groups, (std::vector<std::string>{"path", "event", "window"}));
}

// The threadsafe style re-runs the test binary for each death statement, so threads started by
// run() do not disturb the fork.
TEST(StartupDeathTest, FatalTextsOfAFailedStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    StartupFixture f;
    auto p = f.platform();
    p.run_on_context_thread = [](const std::function<void()>&) { return false; };
    EXPECT_DEATH(run(p), "fatal error: unable to create thread with 8MiB stack");
  }
  {
    StartupFixture f;
    // The fake reports no webview runtime installed.
    f.log->available = false;
    EXPECT_DEATH(run(f.platform()),
                 "fatal error: Failed to setup app: Could not find the webview runtime, make sure "
                 "it is installed");
  }
  {
    StartupFixture f;
    // Only the stage differs between this case and the next, and it picks the wording of the
    // message.
    f.log->fail_webview = shell::CreateError{shell::CreateError::Stage::Webview, "no display"};
    EXPECT_DEATH(run(f.platform()),
                 "fatal error: Failed to setup app: failed to create webview: no display");
  }
  {
    StartupFixture f;
    f.log->fail_webview = shell::CreateError{shell::CreateError::Stage::Window, "no display"};
    EXPECT_DEATH(run(f.platform()),
                 "fatal error: Failed to setup app: failed to create window: no display");
  }
  {
    StartupFixture f;
    // Engine construction errors use the "error while running" prefix, not the setup-failure one.
    f.engine_error = "CoInitializeEx failed";
    EXPECT_DEATH(run(f.platform()),
                 "fatal error: error while running Quillbrook: CoInitializeEx failed");
  }
}

}  // namespace
}  // namespace qb::app
