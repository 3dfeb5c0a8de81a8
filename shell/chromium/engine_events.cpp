// What the browser reports on the pipe: targets coming and going, requests for the
// shell's hosts, the page port's messages, dropped files, renderers that crash.
#include <cstdio>
#include <utility>

#include "shell/chromium/downloads.hpp"
#include "shell/chromium/dropped_files.hpp"
#include "shell/chromium/engine_impl.hpp"
#include "shell/chromium/interception.hpp"
#include "shell/chromium/page_port.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/frame_token.hpp"
#if QUILLBROOK_TEST_HOOKS
#include "shell/chromium/null_interceptor.hpp"
#endif

namespace qb::shell::chromium::engine {

void ChromiumEngine::on_event(const std::string& method, const json& p, const std::string& session,
                              std::optional<Bytes> body) {
  if (method == "Fetch.requestPaused") return on_request_paused(p, session, std::move(body));
  if (method == "Runtime.bindingCalled") return on_binding_called(p, session);
  if (method == "Page.frameNavigated" || method == "Page.frameStoppedLoading")
    keep_closed(method, p, session);
  if (sessions_.track(method, p, session)) return;
  if (method == "Inspector.targetCrashed") return on_crashed(session);
  if (method == "Target.attachedToTarget") return on_attached(p, session);
  if (method == "Target.detachedFromTarget") return on_detached(p);
  if (method == "Browser.downloadWillBegin" || method == "Browser.downloadProgress")
    return on_download(method, p);
}

void ChromiumEngine::on_download(const std::string& method, const json& p) {
  const std::string guid = p.value("guid", std::string());
  if (method == "Browser.downloadWillBegin") {
    downloads_[guid] = p.value("suggestedFilename", std::string());
    if (!main_webview_.empty()) notify_webview(main_webview_, WindowEventKind::DownloadStarted);
    return;
  }
  const std::string state = p.value("state", std::string());
  if (state == "inProgress") return;
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  const std::string suggested = std::move(it->second);
  downloads_.erase(it);
  // Canceled: the browser removes it. An id is one name of the folder, or nothing we
  // can move.
  if (state != "completed" || guid.empty() || guid.find('/') != std::string::npos || guid == "." ||
      guid == "..")
    return;
  auto settled = settle_download(downloads_folder_ / guid, downloads_folder_, suggested);
  if (!settled)
    std::fprintf(stderr, "quillbrook: a download stays under its id %s: %s\n", guid.c_str(),
                 settled.error().c_str());
  else if (options_.trace)
    std::fprintf(stderr, "[shell] download saved as %s\n", settled->c_str());
}

void ChromiumEngine::on_attached(const json& p, const std::string& parent) {
  const std::string id = p.value("sessionId", std::string());
  switch (sessions_.attached(p, parent, window_urls_, expected_pages_ > 0, main_webview_)) {
    case Attachment::SetUp:
      set_up(*sessions_.find(id));
      return;
    case Attachment::WindowForAView:
      unclaimed_pages_.push_back(id);  // a window waiting for its webview
      if (expected_pages_ > 0) {
        --expected_pages_;
      } else if (callbacks_.on_another_start) {
        // Not asked for by us: another start of the program was handed to this
        // browser, which opened the window for it.
        loop_.post([this, alive = alive_] {
          if (*alive && callbacks_.on_another_start) callbacks_.on_another_start();
        });
      }
      return;
    case Attachment::ResumeAndDetach:
      client_.send("Runtime.runIfWaitingForDebugger", json::object(), id);
      client_.send("Target.detachFromTarget", {{"sessionId", id}}, "");
      return;
  }
}

void ChromiumEngine::on_detached(const json& p) {
  const std::string id = p.value("sessionId", std::string());
  std::erase(unclaimed_pages_, id);
  const auto label = sessions_.detached(id);
  if (!label) return;  // not a webview's own page
  auto wv = webviews_.find(*label);
  if (wv == webviews_.end() || wv->second.destroyed) return;
  wv->second.destroyed = true;
  notify_webview(*label, WindowEventKind::Destroyed);
}

void ChromiumEngine::on_crashed(const std::string& session_id) {
  Session* s = find_session(session_id);
  if (s == nullptr || !s->top_level) return;
  auto* wv = live_webview(s->webview);
  if (wv == nullptr || !wv->recovery) return;
  wv->recovery->renderer_died();
}

PageRecovery::Engine ChromiumEngine::recovery_hooks(const std::string& label) {
  // Each looks the webview up in the browser running now; one being put back after
  // the browser ended is sent to its first address by that anyway.
  return PageRecovery::Engine{
      .reload =
          [this, label] {
            if (auto* wv = shown_webview(label))
              client_.send("Page.reload", json::object(), wv->session);
          },
      .navigate =
          [this, label](const std::string& url) {
            if (auto* wv = shown_webview(label))
              client_.send("Page.navigate", {{"url", url}}, wv->session);
          },
      .address = [this, label]() -> std::string {
        auto* wv = shown_webview(label);
        const Session* s = wv == nullptr ? nullptr : find_session(wv->session);
        return s == nullptr ? std::string() : sessions_.url_of_frame(*s, s->target_id);
      },
  };
}

void ChromiumEngine::on_binding_called(const json& p, const std::string& session_id) {
  const std::string name = p.value("name", std::string());
  if (name == kDropBinding) return on_drop(p, session_id);
  if (name != kPortBinding) return;
  Session* s = find_session(session_id);
  if (s == nullptr) return;
  auto* wv = live_webview(s->webview);
  if (wv == nullptr) return;
  const std::string payload = p.value("payload", std::string());
  auto message = parse_port_message(payload);
  if (!message) return;
  const std::string frame = sessions_.frame_of_context(*s, p.value("executionContextId", 0L));

#if QUILLBROOK_TEST_HOOKS
  if (message->kind == PortMessage::Kind::WebMessage && options_.null_interceptor) {
    if (auto expression = null_reply_expression(message->text))
      client_.send("Runtime.evaluate", {{"expression", *expression}, {"awaitPromise", false}},
                   session_id);
    return;
  }
#endif
  if (message->kind == PortMessage::Kind::WebMessage) {
    std::string page_url = sessions_.url_of_frame(*s, frame);
    if (page_url.empty()) page_url = "about:blank";
    if (wv->desc.page.on_message)
      wv->desc.page.on_message(wv->desc.webview.label, std::string(message->text), page_url,
                               FrameToken(generation_, frame));
    return;
  }
  // Window notifications count only from the webview's top-level document.
  if (!s->top_level || frame != s->target_id) return;
  const std::string label = wv->desc.webview.label;
  using K = PortMessage::Kind;
  switch (message->kind) {
    case K::Focused:
      notify_webview(label, WindowEventKind::Focused);
      break;
    case K::Blurred:
      notify_webview(label, WindowEventKind::Blurred);
      break;
    case K::FullscreenEntered:
      notify_webview(label, WindowEventKind::FullscreenEntered);
      break;
    case K::FullscreenLeft:
      notify_webview(label, WindowEventKind::FullscreenLeft);
      break;
    case K::Resized:
      clamp_window(label);
      break;
    case K::Closed:
      // The view is released; the window stays, empty, until the user closes it.
      wv->view_closed = true;
      client_.send("Page.navigate", {{"url", "about:blank"}}, wv->session);
      notify_webview(label, WindowEventKind::WebviewClosedByPage);
      break;
    default:
      break;
  }
}

void ChromiumEngine::keep_closed(const std::string& method, const json& p,
                                 const std::string& session_id) {
  const Session* s = find_session(session_id);
  if (s == nullptr || !s->top_level) return;
  const auto* wv = find_webview(s->webview);
  if (wv == nullptr || !wv->view_closed || wv->destroyed) return;
  if (method == "Page.frameStoppedLoading") {
    // The page it showed stays in the history, kept whole in the back-forward cache:
    // gone, so there is nothing to go back or forward to. Asked once the blank page has
    // loaded: at its commit, coming from another process, the page is not yet there to
    // be asked.
    if (p.value("frameId", std::string()) == s->target_id &&
        sessions_.url_of_frame(*s, s->target_id) == "about:blank")
      client_.send("Page.resetNavigationHistory", json::object(), session_id);
    return;
  }
  const auto frame = p.value("frame", json::object());
  if (frame.value("id", std::string()) != s->target_id) return;
  // A document came back all the same: blank again.
  if (frame.value("url", std::string()) != "about:blank")
    client_.send("Page.navigate", {{"url", "about:blank"}}, session_id);
}

void ChromiumEngine::on_drop(const json& p, const std::string& session_id) {
  Session* s = find_session(session_id);
  if (s == nullptr || live_webview(s->webview) == nullptr) return;
  auto point = parse_drop_point(p.value("payload", std::string()));
  if (!point) return;
  const long context = p.value("executionContextId", 0L);
  read_dropped_files(client_, session_id, context,
                     [this, label = s->webview, point = *point](std::vector<std::string> paths) {
                       FileDrop drop{.paths = std::move(paths), .x = point.x, .y = point.y};
                       if (options_.trace) {
                         std::string line = "drop at " + std::to_string(drop.x) + "," +
                                            std::to_string(drop.y) + ":";
                         for (const auto& path : drop.paths) line += " " + path;
                         std::fprintf(stderr, "[shell] %s\n", line.c_str());
                       }
                       auto wv = webviews_.find(label);
                       if (wv != webviews_.end() && callbacks_.on_file_drop)
                         callbacks_.on_file_drop(wv->second.desc.window.label, std::move(drop));
                     });
}

void ChromiumEngine::on_request_paused(const json& p, const std::string& session_id,
                                       std::optional<Bytes> body) {
  const std::string request_id = p.value("requestId", std::string());
  if (p.contains("responseStatusCode") || p.contains("responseErrorReason")) {
    // A document's answer, held while its webview is set up.
    Session* s = find_session(session_id);
    auto* wv = s == nullptr ? nullptr : find_webview(s->webview);
    if (wv != nullptr && wv->holding && s->top_level)
      wv->held.push_back(request_id);
    else
      client_.send("Fetch.continueRequest", {{"requestId", request_id}}, session_id);
    return;
  }
  // Only requests for the shell's own hosts are paused. One that no handler can take
  // (its view is closing or gone) is ended here: passed on, it would go to whatever
  // listens on the loopback address, an IPC request with the invoke key in it.
  // One paused for the whole browser belongs to the target its frame names, the
  // worker itself for a worker's; one of a target that is not ours is refused.
  Session* s = find_session(session_id);
  if (session_id.empty()) s = sessions_.owner_of_frame(p.value("frameId", std::string()));
  auto* wv = s == nullptr ? nullptr : live_webview(s->webview.empty() ? main_webview_ : s->webview);
  if (wv == nullptr) {
    client_.send("Fetch.failRequest", refuse_params(request_id), session_id);
    return;
  }
#if QUILLBROOK_TEST_HOOKS
  if (options_.null_interceptor)
    return client_.send("Fetch.fulfillRequest", null_fulfill_params(p, request_id), session_id);
#endif
  // The link is this browser's: cut when it ends, so an answer that comes later is
  // dropped; one already on its way to the loop is stopped by the generation.
  auto respond = make_responder(client_.link(), [this, alive = alive_, generation = generation_,
                                                 session_id, request_id](EngineResponse r) {
    if (!*alive || generation != generation_ ||
        (!session_id.empty() && find_session(session_id) == nullptr))
      return;  // the page is gone, or the browser that asked
    client_.send("Fetch.fulfillRequest", fulfill_params(request_id, r), session_id);
  });
  // One that no protocol of the webview takes is refused by the hand-over itself.
  (void)hand_to_protocol(wv->desc.page.protocols, wv->desc.webview.use_https_scheme,
                         wv->desc.webview.label, request_from_paused(p, std::move(body)),
                         std::move(respond));
}

}  // namespace qb::shell::chromium::engine
