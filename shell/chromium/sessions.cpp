#include "shell/chromium/sessions.hpp"

#include <algorithm>

namespace qb::shell::chromium {

using json = nlohmann::json;

Attachment Sessions::attached(const json& p, const std::string& parent,
                              const std::vector<std::string>& window_urls, bool window_expected,
                              const std::string& main_webview) {
  const std::string id = p.value("sessionId", std::string());
  const auto info = p.value("targetInfo", json::object());
  Session s;
  s.id = id;
  s.target_id = info.value("targetId", std::string());
  s.type = info.value("type", std::string());
  const std::string url = info.value("url", std::string());
  s.opened_on = url;
  Attachment what = Attachment::ResumeAndDetach;
  if (!parent.empty()) {
    // A frame or worker inside one of our targets serves the same webview.
    const Session* owner = find(parent);
    s.webview = owner != nullptr ? owner->webview : std::string();
    what = Attachment::SetUp;
  } else if (s.type == "page") {
    // A page on the address the browser was started on (or asked to open) is a window
    // waiting for its webview, and so is the window the browser is opening at start,
    // which may have no address yet; one a page opened is the browser's default
    // handling, with no bridge, even when it opened the same address.
    const bool ours = info.value("openerId", std::string()).empty() &&
                      (window_expected ||
                       std::find(window_urls.begin(), window_urls.end(), url) != window_urls.end());
    what = ours ? Attachment::WindowForAView : Attachment::ResumeAndDetach;
  } else if (s.type == "service_worker" || s.type == "shared_worker") {
    // Workers of the profile are served for the first webview, whose origin they were
    // registered from in this program.
    s.webview = main_webview;
    what = Attachment::SetUp;
  }
  sessions_.insert_or_assign(id, std::move(s));
  return what;
}

std::optional<std::string> Sessions::detached(const std::string& session) {
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return std::nullopt;
  const bool top = it->second.top_level;
  std::string label = it->second.webview;
  sessions_.erase(it);
  if (!top) return std::nullopt;
  return label;
}

bool Sessions::track(const std::string& method, const json& p, const std::string& session) {
  Session* s = find(session);
  if (method == "Runtime.executionContextCreated") {
    if (s == nullptr) return true;
    const auto ctx = p.value("context", json::object());
    const auto aux = ctx.value("auxData", json::object());
    const std::string frame = aux.value("frameId", std::string());
    const long id = ctx.value("id", 0L);
    s->context_frame[id] = frame;
    if (aux.value("isDefault", false) && !frame.empty()) s->frame_context[frame] = id;
    return true;
  }
  if (method == "Runtime.executionContextDestroyed") {
    if (s == nullptr) return true;
    const long id = p.value("executionContextId", 0L);
    if (auto it = s->context_frame.find(id); it != s->context_frame.end()) {
      if (auto fc = s->frame_context.find(it->second);
          fc != s->frame_context.end() && fc->second == id)
        s->frame_context.erase(fc);
      s->context_frame.erase(it);
    }
    return true;
  }
  if (method == "Runtime.executionContextsCleared") {
    if (s == nullptr) return true;
    s->context_frame.clear();
    s->frame_context.clear();
    return true;
  }
  if (method == "Page.frameNavigated") {
    if (s == nullptr) return true;
    const auto f = p.value("frame", json::object());
    if (f.value("id", std::string()) == s->target_id) ++s->top_commits;
    s->frame_url[f.value("id", std::string())] =
        f.value("url", std::string()) + f.value("urlFragment", std::string());
    return true;
  }
  if (method == "Page.frameDetached") {
    // Pages that keep adding and removing frames must not grow the table.
    if (s != nullptr) s->frame_url.erase(p.value("frameId", std::string()));
    return true;
  }
  if (method == "Page.navigatedWithinDocument") {
    if (s != nullptr)
      s->frame_url[p.value("frameId", std::string())] = p.value("url", std::string());
    return true;
  }
  return false;
}

Session* Sessions::find(const std::string& id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

Session* Sessions::page_of_target(const std::string& target) {
  for (auto& [_, s] : sessions_)
    if (s.target_id == target && s.type == "page") return &s;
  return nullptr;
}

Session* Sessions::owner_of_frame(const std::string& frame) {
  if (frame.empty()) return nullptr;
  for (auto& [_, s] : sessions_)
    if (!s.webview.empty() && (s.target_id == frame || s.frame_url.contains(frame))) return &s;
  return nullptr;
}

const Session* Sessions::session_of_frame(const std::string& webview,
                                          const std::string& frame) const {
  for (const auto& [_, s] : sessions_)
    if (s.webview == webview && s.frame_context.contains(frame)) return &s;
  return nullptr;
}

std::string Sessions::frame_of_context(const Session& s, long context) const {
  auto it = s.context_frame.find(context);
  return it == s.context_frame.end() ? std::string() : it->second;
}

std::string Sessions::url_of_frame(const Session& s, const std::string& frame) const {
  auto it = s.frame_url.find(frame);
  return it == s.frame_url.end() ? std::string() : it->second;
}

}  // namespace qb::shell::chromium
