#pragma once
// A DevTools client over the browser's pipe: commands with their replies, events,
// and waiting for replies while the event loop keeps running.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "shell/chromium/pipe_process.hpp"
#include "shell/chromium/target_setup.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell::chromium {

class DevtoolsClient {
 public:
  using json = nlohmann::json;
  using Reply = std::function<void(std::expected<json, std::string>)>;
  // An event with its parameters and the session it came from ("" for the browser).
  // A paused request's body, when large, comes decoded beside the parameters.
  using OnEvent = std::function<void(const std::string& method, const json& params,
                                     const std::string& session, std::optional<Bytes> body)>;
  // The pipe closed: the browser is gone.
  using OnClosed = std::function<void()>;

  DevtoolsClient(EventLoop& loop, bool trace);
  ~DevtoolsClient();
  DevtoolsClient(const DevtoolsClient&) = delete;
  DevtoolsClient& operator=(const DevtoolsClient&) = delete;

  // Starts the browser; events and the closing reach the handlers on the loop thread.
  // May be called again once the browser has gone: the new browser gets a link of its
  // own, and nothing of the old one (events, replies, answers) reaches it.
  [[nodiscard]] std::expected<void, std::string> start(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       bool keep_stderr, OnEvent on_event,
                                                       OnClosed on_closed);
  [[nodiscard]] bool running() const { return process_ != nullptr && dead_reason_.empty(); }
  PipeProcess* process() { return process_.get(); }

  // Sends a command; `reply` (if any) gets its result on the loop thread.
  void send(const std::string& method, json params, const std::string& session, Reply reply = {});
  // Sends every command and waits (the loop keeps running) until all have answered;
  // the first failure, if any, names its command.
  [[nodiscard]] std::expected<void, std::string> send_all(const std::vector<Command>& commands,
                                                          const std::string& session);
  // The two halves of send_all, for callers that send more before waiting.
  struct Batch {
    std::size_t outstanding = 0;
    std::string first_error;
  };
  std::shared_ptr<Batch> send_batch(const std::vector<Command>& commands,
                                    const std::string& session);
  [[nodiscard]] std::expected<void, std::string> wait_batch(const std::shared_ptr<Batch>& batch,
                                                            const std::string& what);
  // Sends one command and waits for its result.
  [[nodiscard]] std::expected<json, std::string> call(const std::string& method, json params,
                                                      const std::string& session);
  // Runs the loop until `done` or the browser dies or the time is up.
  [[nodiscard]] std::expected<void, std::string> wait_for(
      const std::function<bool()>& done, const std::string& what,
      std::chrono::steady_clock::duration timeout);

  // The browser is gone: every waiting reply fails with `reason`, later sends too,
  // and its link is cut, so answers made for its requests are dropped.
  void fail_all(const std::string& reason);
  // Answers, with an error, every command still waiting in `session`, which detached.
  void fail_session(const std::string& session);
  [[nodiscard]] const std::string& dead_reason() const { return dead_reason_; }

  // Ends the browser: asks it to close, then insists. Events stop.
  void shut_down();

  // Where answers from other threads come back to the loop, for the browser running
  // now; cut when it has gone and at shut-down.
  [[nodiscard]] const std::shared_ptr<LoopLink>& link() const { return link_; }

 private:
  // Lets go of the browser that ran before: its link and reader, and the process.
  void retire();
  void dispatch(std::string text, std::optional<Bytes> body);
  void trace(const std::string& line) const;

  EventLoop& loop_;
  bool trace_;
  std::shared_ptr<LoopLink> link_;
  // False once this client, or the browser it was set for, has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<PipeProcess> process_;
  OnEvent on_event_;
  OnClosed on_closed_;
  long next_id_ = 0;
  struct Pending {
    Reply reply;
    std::string session;  // a command's session: detached, it answers nothing more
  };
  std::map<long, Pending> pending_;
  std::string dead_reason_;
};

}  // namespace qb::shell::chromium
