// Putting a webview into a window: the page side every document gets, and the
// window's address, with no document of it running before the page side is in place.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/chromium/command_line.hpp"
#include "shell/chromium/engine_impl.hpp"

namespace qb::shell::chromium::engine {

std::expected<void, std::string> ChromiumEngine::show_webview(WebviewState& wv,
                                                              const std::string& session_id) {
  Session& session = *sessions_.find(session_id);
  session.webview = wv.desc.webview.label;
  session.top_level = true;
  wv.target_id = session.target_id;
  wv.session = session_id;
  // A view the page closed stays blank when its window is put back.
  const std::string url = wv.view_closed ? std::string("about:blank") : wv.desc.webview.url;
  auto setup = target_setup("page", &wv.desc);
  if (const std::string address = web_address(url);
      !address.empty() && session.opened_on == address) {
    size_window(wv);
    // Its document may be running already: resumed only once its interception is in place.
    const Command resume = setup.back();
    setup.pop_back();
    auto ready = client_.send_batch(setup, wv.session);
    if (auto answered = client_.wait_batch(ready, "target set-up"); !answered) return answered;
    client_.send(resume.method, resume.params, wv.session);
    return load_again_if_early(wv);
  }
  const bool navigating = !url.empty();
  const bool early = navigating && !service_worker_registered();
  json patterns;  // the interception the page keeps once its first document is let through
  if (early) patterns = hold_documents(setup);
  wv.holding = early;
  auto ready = client_.send_batch(setup, wv.session);
  auto nav = std::make_shared<std::optional<std::expected<json, std::string>>>();
  auto go = [&] {
    client_.send("Page.navigate", {{"url", url}}, wv.session,
                 [nav](std::expected<json, std::string> r) { *nav = std::move(r); });
  };
  if (early) go();
  size_window(wv);
  auto answered_setup = client_.wait_batch(ready, "target set-up");
  if (early && client_.running()) release_documents(wv, std::move(patterns));
  if (!answered_setup) return answered_setup;
  if (navigating && !early) go();
  if (navigating) {
    auto answered = client_.wait_for([&] { return nav->has_value(); }, "Page.navigate",
                                     std::chrono::seconds(30));
    if (!nav->has_value() || !**nav)
      return std::unexpected(nav->has_value() ? "Page.navigate: " + (*nav)->error()
                                              : answered.error());
  }
  return {};
}

std::expected<void, std::string> ChromiumEngine::load_again_if_early(WebviewState& wv) {
  const Session* session = sessions_.find(wv.session);
  if (session == nullptr) return std::unexpected(std::string("the window closed"));
  const int commits = session->top_commits;
  auto tree = client_.call("Page.getFrameTree", json::object(), wv.session);
  if (!tree) return std::unexpected("Page.getFrameTree: " + tree.error());
  session = sessions_.find(wv.session);
  if (session == nullptr) return std::unexpected(std::string("the window closed"));
  const std::string committed =
      tree->value("frameTree", json::object()).value("frame", json::object()).value("url", "");
  const bool initial = committed.empty() || committed == "about:blank";
  if (!initial && session->top_commits == commits) {
    if (options_.trace)
      std::fprintf(stderr, "[shell] %s ran before its set-up; loading it again\n",
                   committed.c_str());
    client_.send("Page.reload", json::object(), wv.session);
  }
  return {};
}

void ChromiumEngine::set_up(const Session& s) {
  const auto* wv = find_webview(s.webview);
  // A worker of the profile that starts before the first webview exists (an installed
  // service worker starts as soon as the first window asks for a page in its scope)
  // waits for it: resumed now, it would run with nothing of its own intercepted.
  if (wv == nullptr && main_webview_.empty() &&
      (s.type == "service_worker" || s.type == "shared_worker"))
    return;
  auto setup = target_setup(s.type, wv != nullptr ? &wv->desc : nullptr);
  // The resume, always last, goes once everything before it has been answered: a
  // command's effect (the interception above all) is in place only when it is answered,
  // and a worker let run in the same burst makes its first requests before that.
  setup.pop_back();
  auto resume = [this, alive = alive_, generation = generation_, id = s.id] {
    if (!*alive || generation != generation_ || find_session(id) == nullptr) return;
    client_.send("Runtime.runIfWaitingForDebugger", json::object(), id);
  };
  if (setup.empty()) return resume();
  auto left = std::make_shared<std::size_t>(setup.size());
  for (auto& c : setup) {
    // Answered with an error too when it fails or its target goes: a target left
    // paused would hang its page for ever.
    client_.send(c.method, std::move(c.params), s.id,
                 [left, resume](const std::expected<json, std::string>&) {
                   if (--*left == 0) resume();
                 });
  }
}

bool ChromiumEngine::service_worker_registered() const {
  std::error_code ec;
  return std::filesystem::exists(profile_ / "Default" / "Service Worker", ec);
}

json ChromiumEngine::hold_documents(std::vector<Command>& setup) {
  json kept = json::array();
  auto fetch = std::find_if(setup.begin(), setup.end(),
                            [](const Command& c) { return c.method == "Fetch.enable"; });
  if (fetch != setup.end()) {
    kept = fetch->params.value("patterns", json::array());
  } else {
    // Before the resume, which is always last.
    fetch = setup.insert(setup.end() - 1, Command{"Fetch.enable", json::object()});
  }
  json held = kept;
  held.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}});
  fetch->params["patterns"] = std::move(held);
  return kept;
}

void ChromiumEngine::release_documents(WebviewState& wv, json patterns) {
  wv.holding = false;
  if (patterns.empty())
    client_.send("Fetch.disable", json::object(), wv.session);
  else
    client_.send("Fetch.enable", {{"patterns", std::move(patterns)}}, wv.session);
  for (const auto& id : std::exchange(wv.held, {}))
    client_.send("Fetch.continueRequest", {{"requestId", id}}, wv.session);
}

}  // namespace qb::shell::chromium::engine
