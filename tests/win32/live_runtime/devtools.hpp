#pragma once
// One DevTools connection to a browser, owned by the thread that made it (the
// program's UI thread). A reader thread takes every message off the socket into a
// locked queue and wakes the owning thread once, through a message to a hidden
// message-only window, with at most one wake pending: a message per DevTools
// message can run past the 10,000 posted messages a Windows thread may hold, and
// thread messages are lost in modal loops. Replies and events are then handled on
// the owning thread only, which alone holds the table of calls in flight.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/win32/live_runtime/socket.hpp"

namespace qb::live {

using json = nlohmann::json;

// Runs `task` later on the thread that made the first connection (the program's
// UI thread), through its message queue.
void post_to_ui(std::function<void()> task);
// Made on the UI thread before anything is posted.
void make_ui_queue();

class DevTools {
 public:
  // The result, or the error object when the call failed (`failed`).
  using Reply = std::function<void(const json& result, bool failed)>;
  using Event = std::function<void(const std::string& method, const json& params,
                                   const std::string& session)>;

  DevTools() = default;
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;
  ~DevTools();

  // Connects to the browser endpoint on `port` (the browser process `pid`).
  // Blocking; call from a worker thread.
  bool connect(int port, int pid);
  // Starts reading. `on_event` and `on_closed` run on the UI thread.
  void start(Event on_event, std::function<void()> on_closed);

  // On the UI thread.
  void call(const std::string& method, json params, const std::string& session, Reply reply);
  void send(const std::string& method, json params, const std::string& session) {
    call(method, std::move(params), session, {});
  }
  [[nodiscard]] bool closed() const { return closed_; }
  // Asks the browser to end (Browser.close) and lets the connection go.
  void close_browser();

  // Called by the hidden window on the UI thread.
  void drain();

 private:
  void read_loop();

  WebSocket socket_;
  std::thread reader_;
  std::mutex lock_;
  std::deque<std::string> queue_;
  bool reader_done_ = false;
  std::atomic<bool> wake_pending_{false};
  Event on_event_;
  std::function<void()> on_closed_;
  std::map<long, Reply> calls_;
  long next_id_ = 1;
  bool closed_ = false;
  int id_ = 0;  // in the registry the hidden window looks connections up in
  std::string record_suffix_;
};

}  // namespace qb::live
