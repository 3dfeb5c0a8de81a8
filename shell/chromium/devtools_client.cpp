/*
 * Drives a browser process over its DevTools pipe: it starts the process, numbers each command and
 * keeps a reply per id with that command's session. Incoming text goes to that reply when it
 * carries an id, otherwise to the event handler. The process's callback reaches the loop only
 * through link_ and checks alive_, so messages from a retired browser or a destroyed client are
 * dropped. call and send_all spin the loop in wait_for until replies arrive, the browser dies or
 * time runs out. fail_all, fail_session and retire remove waiting replies before answering them,
 * so each reply they remove is answered once.
 */
#include "shell/chromium/devtools_client.hpp"

#include <cstdio>

#include "shell/chromium/interception.hpp"

namespace qb::shell::chromium {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {
// One call may wait 15 seconds; a batch gets twice that.
constexpr auto kCallTimeout = std::chrono::seconds(15);
}

DevtoolsClient::DevtoolsClient(EventLoop& loop, bool trace)
    : loop_(loop), trace_(trace), link_(std::make_shared<LoopLink>(loop)) {}

// alive_ is cleared after shutting down, so closures already posted to the loop return without
// touching this object.
DevtoolsClient::~DevtoolsClient() {
  shut_down();
  *alive_ = false;
}

std::expected<void, std::string> DevtoolsClient::start(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       bool keep_stderr, OnEvent on_event,
                                                       OnClosed on_closed) {
  // A restart fails the old browser's waiting replies and gives the new process its own link and
  // alive flag. Closures of the old process then reach nothing, and wait_for no longer sees the
  // old death.
  if (process_) {
    retire();
    link_ = std::make_shared<LoopLink>(loop_);
    alive_ = std::make_shared<bool>(true);
    dead_reason_.clear();
  }
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  auto spawned = PipeProcess::spawn(
      program, args, keep_stderr,
      [link = link_, alive = alive_, this](std::optional<std::string> message,
                                           std::optional<Bytes> body) {
        link->post([this, alive, message = std::move(message), body = std::move(body)]() mutable {
          if (!*alive) return;
          // No message means the pipe has closed.
          if (message) {
            dispatch(std::move(*message), std::move(body));
          } else if (on_closed_) {
            // A copy: the handler may start the next browser,
            // which sets a handler of its own.
            auto closed = on_closed_;
            closed();
          }
        });
      });
  if (!spawned) return std::unexpected(spawned.error());
  process_ = std::move(*spawned);
  return {};
}

void DevtoolsClient::send(const std::string& method, json params, const std::string& session,
                          Reply reply) {
  // With no browser, the reply is answered at once, before send returns, and no id is used.
  if (!running()) {
    if (reply)
      reply(std::unexpected(dead_reason_.empty() ? std::string("the browser is not running")
                                                 : dead_reason_));
    return;
  }
  // next_id_ is not reset by start, so ids are not reused across restarts.
  const long id = ++next_id_;
  json msg{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) msg["sessionId"] = session;
  // The reply is registered before writing, so a failed write below can still answer it, and the
  // session is kept for fail_session.
  if (reply) pending_.emplace(id, Pending{std::move(reply), session});
  // Only names and ids are traced: scripts and request headers carry the invoke key.
  if (trace_)
    trace(">> " + std::to_string(id) + " " + method +
          (session.empty() ? "" : " @" + session.substr(0, 8)));
  // The replace handler turns invalid UTF-8 in strings into replacement characters instead of
  // throwing.
  if (!process_->send(msg.dump(-1, ' ', false, json::error_handler_t::replace))) {
    if (auto it = pending_.find(id); it != pending_.end()) {
      auto r = std::move(it->second.reply);
      pending_.erase(it);
      r(std::unexpected(std::string("the browser engine's pipe is closed")));
    }
  }
}

std::expected<void, std::string> DevtoolsClient::send_all(const std::vector<Command>& commands,
                                                          const std::string& session) {
  return wait_batch(send_batch(commands, session), "target set-up");
}

std::shared_ptr<DevtoolsClient::Batch> DevtoolsClient::send_batch(
    const std::vector<Command>& commands, const std::string& session) {
  auto batch = std::make_shared<Batch>();
  // Set before sending, since a dead browser answers each send at once: with three commands and no
  // browser, outstanding is already 0 when the loop ends.
  batch->outstanding = commands.size();
  for (const auto& c : commands) {
    send(c.method, c.params, session,
         [batch, method = c.method](std::expected<json, std::string> r) {
           --batch->outstanding;
           // Only the first failure is kept, prefixed with its method name.
           if (!r && batch->first_error.empty()) batch->first_error = method + ": " + r.error();
         });
  }
  return batch;
}

std::expected<void, std::string> DevtoolsClient::wait_batch(const std::shared_ptr<Batch>& batch,
                                                            const std::string& what) {
  // The batch is shared with the replies, so replies landing after a timeout still have a live
  // counter.
  if (auto done = wait_for([&] { return batch->outstanding == 0; }, what, kCallTimeout * 2); !done)
    return done;
  if (!batch->first_error.empty()) return std::unexpected(batch->first_error);
  return {};
}

std::expected<json, std::string> DevtoolsClient::call(const std::string& method, json params,
                                                      const std::string& session) {
  // Shared for the same reason: a reply after the timeout writes into a live object.
  auto result = std::make_shared<std::optional<std::expected<json, std::string>>>();
  send(method, std::move(params), session,
       [result](std::expected<json, std::string> r) { *result = std::move(r); });
  // A reply that arrived even though the wait failed is still returned.
  if (auto done = wait_for([&] { return result->has_value(); }, method, kCallTimeout);
      !done && !result->has_value())
    return std::unexpected(done.error());
  return std::move(**result);
}

std::expected<void, std::string> DevtoolsClient::wait_for(const std::function<bool()>& done,
                                                          const std::string& what,
                                                          Clock::duration timeout) {
  const bool ok =
      loop_.run_until([&] { return done() || !dead_reason_.empty(); }, Clock::now() + timeout);
  // A finished wait wins over a death seen at the same moment; next comes the browser's death,
  // then run_until's own success, then a quit request, and only then a timeout.
  if (done()) return {};
  if (!dead_reason_.empty()) return std::unexpected(dead_reason_);
  if (ok) return {};
  if (loop_.quit_requested()) return std::unexpected(std::string("the program is ending"));
  return std::unexpected("the browser engine did not answer in time (" + what + ")");
}

void DevtoolsClient::fail_all(const std::string& reason) {
  // The first reason given is the one kept.
  if (dead_reason_.empty()) dead_reason_ = reason;
  link_->cut();
  // Moved out first, so replies that call send do not change the map being walked.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [_, p] : pending) p.reply(std::unexpected(dead_reason_));
}

// Commands still in flight in a session that has gone get no answer from the browser;
// whoever waits for one (a webview's set-up while its window is closed) hears it now.
void DevtoolsClient::fail_session(const std::string& session) {
  // The empty session is the browser's own and is never failed here.
  if (session.empty()) return;
  std::vector<Reply> gone;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.session == session) {
      gone.push_back(std::move(it->second.reply));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // Answered only after the walk, so replies may touch pending_.
  for (auto& reply : gone) reply(std::unexpected(std::string("the target has gone")));
}

void DevtoolsClient::retire() {
  fail_all("the browser engine has been started again");
  *alive_ = false;
  // A browser still running (one that did not start in time) is killed with it.
  process_->stop_reading();
  process_.reset();
}

void DevtoolsClient::shut_down() {
  // Cut first, so the close's own traffic and the closed notice are not dispatched.
  link_->cut();
  if (!process_) return;
  // Escalates, waiting after each step: ask the browser to close over the pipe, then terminate it,
  // then kill it.
  if (!process_->wait_for(0)) {
    process_->send(json{{"id", ++next_id_}, {"method", "Browser.close"}}.dump());
    if (!process_->wait_for(5000)) {
      process_->terminate();
      if (!process_->wait_for(3000)) {
        process_->kill();
        process_->wait_for(3000);
      }
    }
  }
  process_->stop_reading();
  // Later sends and waits report this reason.
  if (dead_reason_.empty()) dead_reason_ = "the browser has been shut down";
}

void DevtoolsClient::dispatch(std::string text, std::optional<Bytes> body) {
  // A request body can be large: it is decoded once, outside the JSON parser (as it
  // was read, normally; here when the framer left it in the text).
  constexpr std::size_t kLargeMessage = 64 * 1024;
  if (!body && text.size() >= kLargeMessage &&
      text.substr(0, 128).find("\"Fetch.requestPaused\"") != std::string::npos)
    body = take_post_data(text);
  // Parsing does not throw; bad input comes back discarded and is ignored, and the text is then
  // emptied to free it.
  json msg = json::parse(text, nullptr, false);
  text = std::string();
  if (msg.is_discarded() || !msg.is_object()) return;
  // Replies carry an integer id; an unknown one, such as a command sent without a reply or one
  // already failed, is dropped.
  if (auto id = msg.find("id"); id != msg.end() && id->is_number_integer()) {
    if (trace_)
      trace(
          "<< " + std::to_string(id->get<long>()) +
          (msg.contains("error") ? " error: " + msg["error"].value("message", std::string()) : ""));
    auto it = pending_.find(id->get<long>());
    if (it == pending_.end()) return;
    auto reply = std::move(it->second.reply);
    pending_.erase(it);
    if (auto err = msg.find("error"); err != msg.end()) {
      reply(std::unexpected(err->is_object() ? err->value("message", std::string("error"))
                                             : std::string("error")));
    } else {
      auto result = msg.find("result");
      // A reply with neither error nor result is passed on as an empty object.
      reply(result != msg.end() ? std::move(*result) : json::object());
    }
    return;
  }
  auto method = msg.find("method");
  if (method == msg.end() || !method->is_string()) return;
  if (trace_) trace("<< " + method->get<std::string>());
  static const json empty = json::object();
  auto params = msg.find("params");
  auto session = msg.find("sessionId");
  // Commands waiting in a detached session are failed before the event handler hears of the
  // detach.
  if (*method == "Target.detachedFromTarget" && params != msg.end() && params->is_object())
    fail_session(params->value("sessionId", std::string()));
  if (on_event_)
    on_event_(
        method->get<std::string>(), params != msg.end() && params->is_object() ? *params : empty,
        session != msg.end() && session->is_string() ? session->get<std::string>() : std::string(),
        std::move(body));
}

void DevtoolsClient::trace(const std::string& line) const {
  // Times count from the first traced line.
  static const auto start = Clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::fprintf(stderr, "[cdp %6lld ms] %s\n", static_cast<long long>(ms), line.c_str());
}

}  // namespace qb::shell::chromium
