#pragma once
// What the Linux engine knows of the browser's targets: one DevTools session per
// attached target (a webview's page, a frame in another process, a worker), the
// frames of each with their addresses and main-world contexts, and what each newly
// attached target calls for. Pure bookkeeping of DevTools events; the engine carries
// the decisions out.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::shell::chromium {

struct Session {
  std::string id;
  std::string target_id;
  std::string type;
  std::string webview;     // the webview it serves; empty for targets that are not ours
  bool top_level = false;  // the webview's own page, not a frame or worker inside it
  std::string opened_on;   // a page's address when it attached (where it was going)
  int top_commits = 0;     // documents committed in the page's top frame since it attached
  std::map<long, std::string> context_frame;  // execution context → frame
  std::map<std::string, long> frame_context;  // frame → its main-world context
  std::map<std::string, std::string> frame_url;
};

// What an attached target calls for.
enum class Attachment {
  SetUp,            // a frame, worker or page part of a webview: give it the page side
  WindowForAView,   // a window the browser opened for us: a webview will claim it
  ResumeAndDetach,  // not ours (a window a page opened, another kind of target): let it go
};

class Sessions {
 public:
  // Target.attachedToTarget, in the session `parent` (empty: the browser's own). The
  // session is recorded in every case; a frame or worker inside one of ours serves the
  // same webview, a worker of the profile serves `main_webview`. A page of the browser's
  // own, opened by no other page, is a window opened for us when it is on one of
  // `window_urls`, or whatever its address when `window_expected` (the browser is
  // opening the window it was started with, which may not have its address yet).
  Attachment attached(const nlohmann::json& params, const std::string& parent,
                      const std::vector<std::string>& window_urls, bool window_expected,
                      const std::string& main_webview);
  // Target.detachedFromTarget: the session is forgotten. The webview whose own page it
  // was, if it was one.
  std::optional<std::string> detached(const std::string& session);
  // The events that track frames and contexts (Runtime.executionContext*, Page.frame*,
  // Page.navigatedWithinDocument); false for any other method.
  bool track(const std::string& method, const nlohmann::json& params, const std::string& session);

  [[nodiscard]] Session* find(const std::string& id);
  [[nodiscard]] Session* page_of_target(const std::string& target);
  // A session of one of ours (a webview's, a frame's or a worker's) whose target is
  // `frame` or holds it; null when none does.
  [[nodiscard]] Session* owner_of_frame(const std::string& frame);
  // The session that `frame` of `webview` lives in, with the frame's main-world context.
  [[nodiscard]] const Session* session_of_frame(const std::string& webview,
                                                const std::string& frame) const;
  // The frame an execution context belongs to, and a frame's address; empty when unknown.
  [[nodiscard]] std::string frame_of_context(const Session& s, long context) const;
  [[nodiscard]] std::string url_of_frame(const Session& s, const std::string& frame) const;

  [[nodiscard]] bool empty() const { return sessions_.empty(); }
  void clear() { sessions_.clear(); }
  auto begin() { return sessions_.begin(); }
  auto end() { return sessions_.end(); }

 private:
  std::map<std::string, Session> sessions_;
};

}  // namespace qb::shell::chromium
