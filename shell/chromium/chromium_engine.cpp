#include "shell/chromium/chromium_engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "shell/chromium/browser_end.hpp"
#include "shell/chromium/command_line.hpp"
#include "shell/chromium/devtools_client.hpp"
#include "shell/chromium/dropped_files.hpp"
#include "shell/chromium/geometry.hpp"
#include "shell/chromium/interception.hpp"
#include "shell/chromium/sessions.hpp"
#if QUILLBROOK_TEST_HOOKS
#include "shell/chromium/null_interceptor.hpp"
#endif
#include "shell/chromium/missing_engine_dialog.hpp"
#include "shell/chromium/page_port.hpp"
#include "shell/chromium/profile_lock.hpp"
#include "shell/chromium/target_setup.hpp"
#include "shell/crash_recovery.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/frame_token.hpp"

namespace qb::shell::chromium {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(30);

struct WebviewState {
  WebviewSpec plan;
  std::string target_id;
  std::string session;
  long window_id = 0;
  bool have_window = false;
  Size frame;                  // window size minus viewport size
  bool clamp_pending = false;  // a resize came before the window was measured
  bool view_closed = false;
  bool destroyed = false;
  bool holding = false;           // documents' answers wait until the set-up is in place
  std::vector<std::string> held;  // requests whose answers wait
  CrashRecovery crashes;
  bool made = false;  // made in full: put back when the browser is started again
};

class ChromiumEnvironment final : public EngineEnvironment {
 public:
  explicit ChromiumEnvironment(EnvironmentOptions o) : options(std::move(o)) {}
  EnvironmentOptions options;
};

CreateError window_error(std::string reason) {
  return {CreateError::Stage::Window, std::move(reason)};
}
CreateError webview_error(std::string reason) {
  return {CreateError::Stage::Webview, std::move(reason)};
}

class ChromiumEngine final : public Engine {
 public:
  ChromiumEngine(EventLoop& loop, ChromiumOptions options)
      : loop_(loop), client_(loop, options.trace), options_(std::move(options)) {}

  ~ChromiumEngine() override {
    shutdown();
    *alive_ = false;
  }

  [[nodiscard]] bool available() const override {
    return ::access(options_.executable.c_str(), X_OK) == 0;
  }

  void show_missing_engine_dialog() override { chromium::show_missing_engine_dialog(options_.env); }

  void set_callbacks(EngineCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

  std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override {
    // One browser process serves one profile folder; a second folder would need a
    // second browser, which nothing in this program asks for.
    if (environment_ && environment_->options.data_folder != options.data_folder)
      return std::unexpected(std::string("only one browser data folder per process is supported"));
    if (!environment_) environment_ = std::make_shared<ChromiumEnvironment>(options);
    return environment_;
  }

  std::expected<void, CreateError> create_webview(EngineEnvironment& environment,
                                                  WebviewSpec plan) override {
    auto& env = static_cast<ChromiumEnvironment&>(environment);
    const std::string label = plan.webview.label;
    if (webviews_.contains(label))
      return std::unexpected(webview_error("a webview with this label exists: " + label));
    // A window cannot be claimed from a browser that is still being put back; this
    // runs inside that restart's waits.
    if (restarting_)
      return std::unexpected(window_error("the browser engine is being started again"));
    // While a webview is being made, a dying engine is that creation's failure.
    ++creating_;
    struct Done {
      int& count;
      ~Done() { --count; }
    } done_creating{creating_};

    // The native window: the browser's app window.
    if (!started_) {
      if (auto launched = launch(env.options, plan); !launched)
        return std::unexpected(window_error(launched.error()));
    }
    if (!client_.running()) return std::unexpected(window_error(client_.dead_reason()));
    auto claimed = claim_window();
    if (!claimed) return std::unexpected(window_error(claimed.error()));

    WebviewState state;
    state.plan = std::move(plan);
    if (main_webview_.empty()) main_webview_ = label;
    auto& wv = webviews_.emplace(label, std::move(state)).first->second;
    if (auto shown = show_webview(wv, *claimed); !shown) {
      webviews_.erase(label);
      return std::unexpected(webview_error(shown.error()));
    }
    wv.made = true;
    // Asked to close while it was being made: close it now.
    if (close_pending_.erase(label) > 0) close_window(label);
    // Workers that started before this webview existed are served for it from now on.
    for (auto& [id, other] : sessions_) {
      if (other.webview.empty() &&
          (other.type == "service_worker" || other.type == "shared_worker")) {
        other.webview = label;
        set_up(other);
      }
    }
    return {};
  }

  std::expected<void, std::string> navigate(const std::string& label,
                                            const std::string& url) override {
    auto* wv = shown_webview(label);
    if (wv == nullptr) return std::unexpected("no webview labelled " + label);
    client_.send("Page.navigate", {{"url", url}}, wv->session);
    return {};
  }

  std::expected<void, std::string> evaluate_script(const std::string& label,
                                                   const std::string& token,
                                                   const std::string& script) override {
    auto* wv = shown_webview(label);
    if (wv == nullptr) return std::unexpected("no webview labelled " + label);
    // A reply to a message of a browser that has ended reaches nothing of the next.
    const auto frame = frame_of_token(token, generation_);
    if (!frame) return std::unexpected("the frame " + token + " has gone with its browser");
    json params{{"expression", script}, {"awaitPromise", false}};
    std::string session = wv->session;
    if (!frame->empty() && *frame != wv->target_id) {
      // A frame's own document: its main world, in whichever session hosts it.
      const Session* host = sessions_.host_of_frame(label, *frame);
      if (host == nullptr) return std::unexpected("no frame " + *frame + " in webview " + label);
      params["contextId"] = host->frame_context.at(*frame);
      session = host->id;
    }
    // Commands of one session run in the order sent, so evaluations keep their order.
    client_.send("Runtime.evaluate", std::move(params), session);
    return {};
  }

  void close_window(const std::string& label) override {
    auto it = webviews_.find(label);
    if (it == webviews_.end() && creating_ > 0) {
      close_pending_.insert(label);
      return;
    }
    if (it == webviews_.end() || it->second.destroyed) return;
    if (it->second.made && (!client_.running() || it->second.session.empty())) {
      // Its browser has ended, and the window with it; it is not put back.
      it->second.destroyed = true;
      notify_webview(label, WindowEventKind::Destroyed);
      return;
    }
    if (!client_.running()) return;
    client_.send("Target.closeTarget", {{"targetId", it->second.target_id}}, "");
  }

  void shutdown() override {
    if (shut_down_) return;
    shut_down_ = true;
    client_.shut_down();
    if (!throwaway_profile_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(throwaway_profile_, ec);
    }
  }

 private:
  // ---- start-up --------------------------------------------------------------------

  [[nodiscard]] std::expected<void, std::string> launch(const EnvironmentOptions& env,
                                                        const WebviewSpec& first) {
    started_ = true;
    LaunchSettings settings{.profile = env.data_folder,
                            .as_root = ::geteuid() == 0,
                            .extra_args = options_.extra_args,
                            .app_url = {}};
    if (first.webview.incognito) {
      // Private mode: a profile of its own that goes when the program ends.
      auto made = make_throwaway_profile();
      if (!made) return std::unexpected(made.error());
      settings.profile = throwaway_profile_ = *made;
    }
    profile_ = settings.profile;
    boot_url_ = boot_url(first.window.title);
    settings.app_url = app_window_url(first);
    window_urls_ = {boot_url_, settings.app_url};
    // Kept: a browser started again gets exactly the same command line.
    launch_args_ = browser_command_line(env, first.window, settings);
    return start_browser();
  }

  // Starts the browser on the launch's command line and waits for its app window.
  [[nodiscard]] std::expected<void, std::string> start_browser() {
    expected_pages_ = 1;  // the app window the browser opens at start
    // Held until the app window is there; a private profile is this start's alone.
    ProfileLock lock;
    if (throwaway_profile_.empty()) {
      auto taken = ProfileLock::take(profile_, kStartTimeout);
      if (taken)
        lock = std::move(*taken);
      else
        std::fprintf(stderr, "quillbrook: %s; starting the browser anyway\n",
                     taken.error().c_str());
    }
    auto started = client_.start(
        options_.executable, launch_args_, options_.keep_stderr,
        [this](const std::string& method, const json& params, const std::string& session,
               std::optional<Bytes> body) { on_event(method, params, session, std::move(body)); },
        [this] { on_pipe_closed(); });
    if (!started) return started;

    // Attach to every target before it runs anything: pages stop until they are set
    // up, and service workers and shared workers come to us too.
    client_.send("Target.setAutoAttach",
                 {{"autoAttach", true},
                  {"waitForDebuggerOnStart", true},
                  {"flatten", true},
                  {"filter", json::array({{{"type", "browser"}, {"exclude", true}},
                                          {{"type", "tab"}, {"exclude", true}},
                                          {{"type", "browser_ui"}, {"exclude", true}},
                                          json::object()})}},
                 "");
    if (auto downloads =
            options_.env ? downloads_folder(options_.env) : std::unexpected(std::string());
        downloads) {
      // Saved without asking, under the name the site suggests.
      client_.send("Browser.setDownloadBehavior",
                   {{"behavior", "allow"}, {"downloadPath", *downloads}, {"eventsEnabled", true}},
                   "");
    }
    return client_.wait_for([&] { return !unclaimed_pages_.empty(); }, "the app window",
                            kStartTimeout);
  }

  [[nodiscard]] std::expected<std::filesystem::path, std::string> make_throwaway_profile() const {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.message());
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      auto dir = base / ("quillbrook-private-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir, ec)) {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        return dir;
      }
    }
    return std::unexpected(std::string("cannot make a private profile folder under ") +
                           base.string());
  }

  // A window for a new webview: the app window the browser opened at start (or one
  // another start handed over), else a new one.
  [[nodiscard]] std::expected<std::string, std::string> claim_window() {
    if (unclaimed_pages_.empty()) {
      ++expected_pages_;
      auto created =
          client_.call("Target.createTarget", {{"url", boot_url_}, {"newWindow", true}}, "");
      if (!created) {
        --expected_pages_;
        return std::unexpected(created.error());
      }
      std::string target = created->value("targetId", "");
      auto found = client_.wait_for([&] { return sessions_.page_of_target(target) != nullptr; },
                                    "the new window", kStartTimeout);
      if (!found) return std::unexpected(found.error());
      const std::string id = sessions_.page_of_target(target)->id;
      std::erase(unclaimed_pages_, id);
      return id;
    }
    std::string id = unclaimed_pages_.front();
    unclaimed_pages_.erase(unclaimed_pages_.begin());
    return id;
  }

  // Puts a webview into the window of the page session `session_id`: its page side,
  // then its address, then the window's size (which needs no page, so nothing waits for
  // it). A window the browser opened on the webview's own address is already on its way
  // there: its page side goes in while the document is asked for, and a document that
  // committed before the page side was in place is loaded again. Any other window is
  // sent to the address at once, so its request goes out while the set-up is still
  // being applied; its answer is held back until the set-up has been answered in full,
  // so no document of it runs before the port binding and the page scripts are certain
  // to be in place. A site's service worker can answer the navigation itself, out of
  // the hold's reach: with one registered in the profile the address is asked for
  // only once the set-up has been answered. A network failure shows the browser's
  // error page, as any browser would; it is not a failure to show the webview.
  [[nodiscard]] std::expected<void, std::string> show_webview(WebviewState& wv,
                                                              const std::string& session_id) {
    Session& session = *sessions_.find(session_id);
    session.webview = wv.plan.webview.label;
    session.top_level = true;
    wv.target_id = session.target_id;
    wv.session = session_id;
    // A view the page closed stays blank when its window is put back.
    const std::string url = wv.view_closed ? std::string("about:blank") : wv.plan.webview.url;
    auto setup = target_setup("page", &wv.plan);
    if (const std::string address = web_address(url);
        !address.empty() && session.opened_on == address) {
      size_window(wv);
      auto ready = client_.send_batch(setup, wv.session);
      if (auto answered = client_.wait_batch(ready, "target set-up"); !answered) return answered;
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

  // The page side of a window opened on its address is in place. Its document either
  // has not committed yet (and will run with it), committed since (the same), or
  // committed before: then it runs without the bridge and is loaded again. Each commit
  // of the top frame is reported before the frame tree is answered.
  [[nodiscard]] std::expected<void, std::string> load_again_if_early(WebviewState& wv) {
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

  // Everything a target needs before its first document runs; then it is resumed.
  void set_up(const Session& s) {
    const auto* wv = find_webview(s.webview);
    for (auto& c : target_setup(s.type, wv != nullptr ? &wv->plan : nullptr))
      client_.send(c.method, std::move(c.params), s.id);
  }

  // Whether a site has registered a service worker in this profile: the browser
  // makes this folder for the first registration.
  [[nodiscard]] bool service_worker_registered() const {
    std::error_code ec;
    return std::filesystem::exists(profile_ / "Default" / "Service Worker", ec);
  }

  // Adds to a page's set-up the hold on its documents' answers: their requests go out,
  // their answers wait (Fetch at the response stage) until released. Returns the
  // patterns the page is intercepted with once released.
  static json hold_documents(std::vector<Command>& setup) {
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
    held.push_back(
        {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}});
    fetch->params["patterns"] = std::move(held);
    return kept;
  }

  // The set-up is in place: documents are no longer held, and those held go on.
  void release_documents(WebviewState& wv, json patterns) {
    wv.holding = false;
    if (patterns.empty())
      client_.send("Fetch.disable", json::object(), wv.session);
    else
      client_.send("Fetch.enable", {{"patterns", std::move(patterns)}}, wv.session);
    for (const auto& id : std::exchange(wv.held, {}))
      client_.send("Fetch.continueRequest", {{"requestId", id}}, wv.session);
  }

  // Makes the viewport the window's size: the window is sized from outside, so the
  // frame's share is measured once and added. Asked for as soon as the window is
  // claimed and answered whenever the browser can; nothing waits for it.
  void size_window(WebviewState& wv) {
    const std::string label = wv.plan.webview.label;
    const std::uint64_t generation = generation_;
    client_.send("Browser.getWindowForTarget", {{"targetId", wv.target_id}}, "",
                 [this, alive = alive_, label, generation](std::expected<json, std::string> win) {
                   auto* w = *alive && generation == generation_ ? live_webview(label) : nullptr;
                   if (!win || w == nullptr || w->session.empty()) return;
                   client_.send("Page.getLayoutMetrics", json::object(), w->session,
                                [this, alive, label, generation,
                                 win = *std::move(win)](std::expected<json, std::string> metrics) {
                                  auto* view = *alive && generation == generation_
                                                   ? live_webview(label)
                                                   : nullptr;
                                  if (view != nullptr)
                                    place_window(*view, win, metrics ? *metrics : json());
                                });
                 });
  }

  void place_window(WebviewState& wv, const json& win, const json& metrics) {
    wv.window_id = win.value("windowId", 0L);
    wv.have_window = true;
    const auto bounds = win.value("bounds", json::object());
    if (metrics.is_object() && metrics.contains("cssLayoutViewport")) {
      const auto& vp = metrics["cssLayoutViewport"];
      wv.frame = frame_size({bounds.value("width", 0.0), bounds.value("height", 0.0)},
                            {vp.value("clientWidth", 0.0), vp.value("clientHeight", 0.0)});
    }
    const WindowDesc& w = wv.plan.window;
    set_bounds(wv, {{"width", static_cast<long>(w.width + wv.frame.width)},
                    {"height", static_cast<long>(w.height + wv.frame.height)}});
    if (w.fullscreen) {
      set_bounds(wv, {{"windowState", "fullscreen"}});
    } else if (w.maximized) {
      set_bounds(wv, {{"windowState", "maximized"}});
    }
    if (wv.clamp_pending) {
      wv.clamp_pending = false;
      clamp_window(wv.plan.webview.label);
    }
  }

  void set_bounds(const WebviewState& wv, json bounds) {
    client_.send("Browser.setWindowBounds",
                 {{"windowId", wv.window_id}, {"bounds", std::move(bounds)}}, "");
  }

  // No switch keeps a window within its limits, so a resize past them is undone as
  // soon as the page reports it.
  void clamp_window(const std::string& label) {
    auto* wv = live_webview(label);
    if (wv == nullptr) return;
    if (!wv->have_window) {
      wv->clamp_pending = true;
      return;
    }
    client_.send("Browser.getWindowBounds", {{"windowId", wv->window_id}}, "",
                 [this, label](std::expected<json, std::string> r) {
                   auto* w = live_webview(label);
                   if (!r || w == nullptr) return;
                   const auto b = r->value("bounds", json::object());
                   if (b.value("windowState", std::string("normal")) != "normal") return;
                   const Size client{b.value("width", 0.0) - w->frame.width,
                                     b.value("height", 0.0) - w->frame.height};
                   if (auto wanted = clamp_client_size(w->plan.window, client))
                     set_bounds(*w,
                                {{"width", static_cast<long>(wanted->width + w->frame.width)},
                                 {"height", static_cast<long>(wanted->height + w->frame.height)}});
                 });
  }

  // ---- events ------------------------------------------------------------------------

  void on_event(const std::string& method, const json& p, const std::string& session,
                std::optional<Bytes> body) {
    if (method == "Fetch.requestPaused") return on_request_paused(p, session, std::move(body));
    if (method == "Runtime.bindingCalled") return on_binding_called(p, session);
    if (sessions_.track(method, p, session)) return;
    if (method == "Inspector.targetCrashed") return on_crashed(session);
    if (method == "Target.attachedToTarget") return on_attached(p, session);
    if (method == "Target.detachedFromTarget") return on_detached(p);
    if (method == "Browser.downloadWillBegin") {
      if (!main_webview_.empty()) notify_webview(main_webview_, WindowEventKind::DownloadStarted);
      return;
    }
  }

  void on_attached(const json& p, const std::string& parent) {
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

  void on_detached(const json& p) {
    const std::string id = p.value("sessionId", std::string());
    std::erase(unclaimed_pages_, id);
    const auto label = sessions_.detached(id);
    if (!label) return;  // not a webview's own page
    auto wv = webviews_.find(*label);
    if (wv == webviews_.end() || wv->second.destroyed) return;
    wv->second.destroyed = true;
    notify_webview(*label, WindowEventKind::Destroyed);
  }

  // The renderer of a webview's page died: the browser shows its crash page. Load
  // the page again, unless it keeps crashing.
  void on_crashed(const std::string& session_id) {
    Session* s = find_session(session_id);
    if (s == nullptr || !s->top_level) return;
    auto* wv = live_webview(s->webview);
    if (wv == nullptr) return;
    if (!wv->crashes.should_reload(Clock::now())) {
      std::fprintf(stderr, "quillbrook: the page of %s keeps crashing; it is not loaded again\n",
                   wv->plan.webview.label.c_str());
      return;
    }
    std::fprintf(stderr, "quillbrook: the page of %s crashed; loading it again\n",
                 wv->plan.webview.label.c_str());
    client_.send("Page.reload", json::object(), wv->session);
  }

  void on_binding_called(const json& p, const std::string& session_id) {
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
      if (wv->plan.on_message)
        wv->plan.on_message(wv->plan.webview.label, std::string(message->text), page_url,
                            frame_token(generation_, frame));
      return;
    }
    // Window notifications count only from the webview's top-level document.
    if (!s->top_level || frame != s->target_id) return;
    const std::string label = wv->plan.webview.label;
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

  // Files were dropped on the page: the shell's world holds them; their full paths
  // are read through DevTools, which a page cannot do.
  void on_drop(const json& p, const std::string& session_id) {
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
                           callbacks_.on_file_drop(wv->second.plan.window.label, std::move(drop));
                       });
  }

  void on_request_paused(const json& p, const std::string& session_id, std::optional<Bytes> body) {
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
    Session* s = find_session(session_id);
    auto* wv =
        s == nullptr ? nullptr : live_webview(s->webview.empty() ? main_webview_ : s->webview);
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
      if (!*alive || generation != generation_ || find_session(session_id) == nullptr)
        return;  // the page is gone, or the browser that asked
      client_.send("Fetch.fulfillRequest", fulfill_params(request_id, r), session_id);
    });
    // One that no protocol of the webview takes is refused by the hand-over itself.
    (void)hand_to_protocol(wv->plan.protocols, wv->plan.webview.use_https_scheme,
                           wv->plan.webview.label, request_from_paused(p, std::move(body)),
                           std::move(respond));
  }

  void on_pipe_closed() {
    if (shut_down_ || !client_.dead_reason().empty()) return;
    // The pipe closes when the browser ends. After the user closed its last window
    // that is a clean exit; anything else is the engine dying under us.
    PipeProcess* process = client_.process();
    auto status = process->wait_for(3000);
    if (!status) {
      process->kill();
      status = process->wait_for(3000);
    }
    const bool clean = status && status->clean();
    std::error_code fs_error;
    const BrowserEnd end{
        .clean = clean,
        .creating = creating_ > 0,
        .attached_any = !sessions_.empty(),
        .profile_locked =
            clean && creating_ > 0 && sessions_.empty() && environment_ &&
            std::filesystem::is_symlink(
                std::filesystem::path(environment_->options.data_folder) / "SingletonLock",
                fs_error),
        .restarting = restarting_,
        .windows_open = windows_open(),
    };
    const std::string reason = "the browser engine stopped (" +
                               (status ? status->describe() : std::string("no exit status")) + ")";
    switch (after_browser_end(end)) {
      case AfterEnd::HandedOver:
        client_.fail_all("the browser engine handed this start to the program already running");
        if (callbacks_.on_handed_over) callbacks_.on_handed_over();
        return;
      case AfterEnd::WindowsClosed:
        client_.fail_all(reason);
        for (auto& [label, wv] : webviews_) {
          if (wv.destroyed) continue;
          wv.destroyed = true;
          notify_webview(label, WindowEventKind::Destroyed);
        }
        return;
      case AfterEnd::CreationFailed:
      case AfterEnd::RestartFailed:
        // The creation or restart under way sees its waits fail with the reason.
        client_.fail_all(reason);
        return;
      case AfterEnd::Restart:
        client_.fail_all(reason);
        // From the loop, not from inside the old pipe's notice: a creation under way
        // unwinds first, and the restart's own waits nest in nothing of the old browser.
        loop_.post([this, alive = alive_, reason] {
          if (*alive) recover(reason);
        });
        return;
      case AfterEnd::Failed:
        client_.fail_all(reason);
        if (callbacks_.on_engine_failed) callbacks_.on_engine_failed(reason);
        return;
    }
  }

  // ---- the browser ending under us -----------------------------------------------

  // Starts the browser again on the same profile and puts every window back on its
  // webview's first address, unless the browser keeps ending: past the limit the
  // program is told the engine failed.
  void recover(std::string reason) {
    restarting_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done_restarting{restarting_};
    for (;;) {
      // Closed meanwhile, or the program is ending: nothing to put back.
      if (shut_down_ || loop_.quit_requested() || !windows_open()) return;
      if (!restarts_.should_recover(Clock::now())) {
        if (callbacks_.on_engine_failed) callbacks_.on_engine_failed(reason);
        return;
      }
      std::fprintf(stderr, "quillbrook: %s; starting it again\n", reason.c_str());
      std::fflush(stderr);
      auto again = restart();
      if (again) return;
      reason = again.error();
    }
  }

  [[nodiscard]] std::expected<void, std::string> restart() {
    forget_browser();
    if (auto started = start_browser(); !started) return started;
    // The first webview first: workers of the profile are served for it.
    std::vector<std::string> order{main_webview_};
    for (const auto& [label, _] : webviews_)
      if (label != main_webview_) order.push_back(label);
    for (const auto& label : order) {
      auto* wv = find_webview(label);
      if (wv == nullptr || !wv->made || wv->destroyed) continue;
      auto claimed = claim_window();
      if (!claimed) return std::unexpected(claimed.error());
      // A window closed while it was being put back is no failure of the restart.
      if (auto shown = show_webview(*wv, *claimed); !shown && !wv->destroyed) return shown;
    }
    return {};
  }

  // Nothing of the browser that ended is kept: its sessions, targets, windows and
  // held requests; what it asked that is still being answered is dropped.
  void forget_browser() {
    ++generation_;
    sessions_.clear();
    unclaimed_pages_.clear();
    expected_pages_ = 0;
    for (auto& [_, wv] : webviews_) {
      wv.target_id.clear();
      wv.session.clear();
      wv.window_id = 0;
      wv.have_window = false;
      wv.frame = {};
      wv.clamp_pending = false;
      wv.holding = false;
      wv.held.clear();
    }
  }

  // ---- lookups -----------------------------------------------------------------------

  void notify_webview(const std::string& webview_label, WindowEventKind kind) {
    auto wv = webviews_.find(webview_label);
    if (wv == webviews_.end() || !callbacks_.on_window_event) return;
    callbacks_.on_window_event(wv->second.plan.window.label, kind);
  }
  Session* find_session(const std::string& id) {
    return sessions_.find(id);
  }
  WebviewState* find_webview(const std::string& label) {
    auto it = webviews_.find(label);
    return it == webviews_.end() ? nullptr : &it->second;
  }
  WebviewState* live_webview(const std::string& label) {
    auto* wv = find_webview(label);
    return wv == nullptr || wv->destroyed || wv->view_closed ? nullptr : wv;
  }
  // A live webview in a page of the browser running now (not while it is put back).
  WebviewState* shown_webview(const std::string& label) {
    auto* wv = live_webview(label);
    return wv == nullptr || wv->session.empty() ? nullptr : wv;
  }
  // Whether any window made in full is still open: what a restart puts back.
  [[nodiscard]] bool windows_open() const {
    return std::any_of(webviews_.begin(), webviews_.end(), [](const auto& entry) {
      return entry.second.made && !entry.second.destroyed;
    });
  }

  EventLoop& loop_;
  DevtoolsClient client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ChromiumOptions options_;
  EngineCallbacks callbacks_;
  std::shared_ptr<ChromiumEnvironment> environment_;
  std::filesystem::path throwaway_profile_;
  std::filesystem::path profile_;  // the browser's profile folder
  std::string boot_url_;
  std::vector<std::string> window_urls_;  // the boot page and the first window's address
  std::vector<std::string> launch_args_;
  CrashRecovery restarts_;  // of the browser itself
  bool restarting_ = false;
  // Counts the browsers started: what a page of one asked is never answered into the next.
  std::uint64_t generation_ = 0;
  Sessions sessions_;
  std::map<std::string, WebviewState> webviews_;
  std::vector<std::string> unclaimed_pages_;
  int expected_pages_ = 0;  // boot pages we asked for and have not seen yet
  std::string main_webview_;
  bool started_ = false;
  bool shut_down_ = false;
  int creating_ = 0;
  std::set<std::string> close_pending_;
};

#if QUILLBROOK_TEST_HOOKS
std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}
#endif

}  // namespace

ChromiumOptions options_from_environment(const EnvLookup& env) {
  ChromiumOptions o;
  o.env = env;
#if QUILLBROOK_TEST_HOOKS
  if (auto exe = env("QUILLBROOK_CHROMIUM"); exe && !exe->empty()) o.executable = *exe;
  if (auto args = env("QUILLBROOK_CHROMIUM_ARGS"); args) o.extra_args = split_spaces(*args);
  if (auto log = env("QUILLBROOK_CHROMIUM_LOG"); log && *log == "1") o.keep_stderr = true;
  if (auto trace = env("QUILLBROOK_TRACE"); trace && *trace == "1") o.trace = true;
  if (auto null = env("QUILLBROOK_NULL_INTERCEPTOR"); null && *null == "1")
    o.null_interceptor = true;
#endif
  return o;
}

std::unique_ptr<Engine> make_chromium_engine(EventLoop& loop, ChromiumOptions options) {
  return std::make_unique<ChromiumEngine>(loop, std::move(options));
}

}  // namespace qb::shell::chromium
