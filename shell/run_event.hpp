#pragma once
// What the runtime tells the program's own code while it runs. Pages never see these:
// they are how start-up makes its windows once the loop turns, and how the signal
// watcher learns that the program is past reaching.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/engine.hpp"

namespace qb::shell {

// The loop's first task: windows can be made from here on.
struct RunReady {};
// A window's happening, after the runtime has brought its registry up to date.
struct RunWindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::Focused;
  FileDrop drop;  // FilesDropped only
};
// The loop was told to end; no code when the last window went away.
struct RunExitRequested {
  std::optional<int> code;
};
// The loop has ended; the windows and the engine are released next.
struct RunExit {};

using RunEvent = std::variant<RunReady, RunWindowEvent, RunExitRequested, RunExit>;
using RunEventHandler = std::function<void(const RunEvent&)>;

// The handlers in the order added. Loop thread only: handlers run where the events
// happen, so they may call straight back into the runtime.
class RunEvents {
 public:
  void add(RunEventHandler handler) { handlers_.push_back(std::move(handler)); }
  void emit(const RunEvent& event) const {
    for (const auto& h : handlers_) h(event);
  }

 private:
  std::vector<RunEventHandler> handlers_;
};

}  // namespace qb::shell
