/*
 * FakeEngine stands in for the real engine in tests. It writes each request the runtime makes into
 * a Log shared with the test, and the test reads the Log after the runtime has used or destroyed
 * the engine. Fields in Log steer the answers: available, fail_webview, fail_environment and the
 * during_environment hook. The callbacks saved by set_callbacks let the test raise window events,
 * engine failures and other starts as if they came from the engine. order records window opens,
 * environment creation, webview creation and window closes in the sequence they were asked for.
 */
#pragma once
// An engine for tests: records what the shell asks of it; window events are raised
// by the test through the callbacks it was given.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/engine.hpp"

namespace qb::shell {

class FakeEngine final : public Engine {
 public:
  // Held through a shared_ptr so the test can still read it after the runtime has destroyed the
  // engine it owns.
  struct Log {
    bool available = true;
    // Counts calls to available(), so a test can check how often and when availability is asked.
    int availability_asked = 0;
    int dialogs = 0;
    std::vector<EnvironmentOptions> environments;
    std::vector<ViewDesc> webviews;
    std::vector<std::string> closed;
    struct Evaluation {
      std::string webview, frame, script;
    };
    std::vector<Evaluation> evaluated;
    // When set, create_webview returns this error; the label still goes into order, but nothing is
    // added to webviews.
    std::optional<CreateError> fail_webview;
    // When set, create_environment returns this text after it has recorded the options and run
    // during_environment.
    std::optional<std::string> fail_environment;
    // Runs while the environment is being made (the loop keeps running meanwhile).
    std::function<void()> during_environment;
    // Every window and engine step in the order asked: "open main", "environment",
    // "webview main", "close main".
    std::vector<std::string> order;
    // Empty until set_callbacks is called; tests call its members to raise events.
    EngineCallbacks callbacks;
    bool shut_down = false;
  };
  explicit FakeEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  // The method is const, but only the pointer log_ is const, so the counter it points to can still
  // be raised.
  [[nodiscard]] bool available() const override {
    ++log_->availability_asked;
    return log_->available;
  }
  void show_missing_engine_dialog() override { ++log_->dialogs; }
  void set_callbacks(EngineCallbacks callbacks) override { log_->callbacks = std::move(callbacks); }
  [[nodiscard]] std::expected<void, std::string> open_window(const WindowDesc& window) override {
    log_->order.push_back("open " + window.label);
    return {};
  }
  [[nodiscard]] std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override {
    log_->order.push_back("environment");
    log_->environments.push_back(options);
    // The hook runs before the failure check, so it sees the same state whether or not the
    // environment then fails.
    if (log_->during_environment) log_->during_environment();
    if (log_->fail_environment) return std::unexpected(*log_->fail_environment);
    return std::make_shared<EngineEnvironment>();
  }
  [[nodiscard]] std::expected<void, CreateError> create_webview(EngineEnvironment&,
                                                                ViewDesc desc) override {
    log_->order.push_back("webview " + desc.webview.label);
    if (log_->fail_webview) return std::unexpected(*log_->fail_webview);
    log_->webviews.push_back(std::move(desc));
    return {};
  }
  // Accepts any navigation and records nothing.
  [[nodiscard]] std::expected<void, std::string> navigate(const std::string&,
                                                          const std::string&) override {
    return {};
  }
  [[nodiscard]] std::expected<void, std::string> evaluate_script(
      const std::string& label, const FrameToken& frame, const std::string& script) override {
    // The frame is stored as its text form so tests can compare plain strings.
    log_->evaluated.push_back({label, frame.text(), script});
    return {};
  }
  void close_window(const std::string& label) override {
    log_->order.push_back("close " + label);
    log_->closed.push_back(label);
  }
  void shutdown() override { log_->shut_down = true; }

 private:
  std::shared_ptr<Log> log_;
};

}  // namespace qb::shell
