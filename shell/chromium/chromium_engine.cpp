#include "shell/chromium/chromium_engine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/chromium/base64.hpp"
#include "shell/chromium/pipe_process.hpp"
#include "shell/texts.hpp"

namespace qb::shell::chromium {

// The page script that defines the native message port (embedded at build time).
extern const std::span<const std::uint8_t> engine_port_js;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Must match the name that engine_port.js takes off the global object.
constexpr std::string_view kBinding = "__kavriEnginePort";
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCallTimeout = std::chrono::seconds(15);

std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string percent_encode_data(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '<' || c == '>' || c == '/' || c == '-' || c == '.' || c == '_') {
      out += c == ' ' ? std::string("%20") : std::string(1, static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The engine's own first script, filled in for one webview.
std::string port_script(const app::WindowRecord& record) {
  std::string text(as_text(engine_port_js));
  constexpr std::string_view slot = "__QB_ZOOM_HOTKEYS__";
  const std::string_view value = record.zoomHotkeysEnabled ? "true" : "false";
  for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size()))
    text.replace(at, slot.size(), value);
  return text;
}

// Reaches the loop from the pipe reader and from responders on any thread, for as
// long as the engine lives; cut() makes every later post a no-op.
struct LoopLink {
  std::mutex m;
  EventLoop* loop;
  explicit LoopLink(EventLoop* l) : loop(l) {}
  bool post(EventLoop::Task task) {
    std::lock_guard g(m);
    return loop != nullptr && loop->post(std::move(task));
  }
  void cut() {
    std::lock_guard g(m);
    loop = nullptr;
  }
};

struct Session {
  std::string id;
  std::string target_id;
  std::string type;
  std::string webview;  // the webview it serves; empty for targets that are not ours
  bool top_level = false;  // the webview's own page, not a frame or worker inside it
  std::map<long, std::string> context_frame;
  std::map<std::string, std::string> frame_url;
};

struct WebviewState {
  WebviewSpec desc;
  std::string target_id;
  std::string session;
  long window_id = 0;
  bool have_window = false;
  double frame_width = 0;   // window size minus viewport size
  double frame_height = 0;
  bool view_closed = false;
  bool destroyed = false;
};

class ChromiumEnvironment final : public EngineEnvironment {
 public:
  explicit ChromiumEnvironment(EnvironmentOptions o) : options(std::move(o)) {}
  EnvironmentOptions options;
};

// Collects the replies of commands sent together, so a caller can wait for all.
struct Batch {
  int outstanding = 0;
  std::string first_error;
};

class ChromiumEngine final : public Engine {
 public:
  ChromiumEngine(EventLoop& loop, ChromiumOptions options)
      : loop_(loop), link_(std::make_shared<LoopLink>(&loop)), options_(std::move(options)) {}

  ~ChromiumEngine() override {
    shutdown();
    *alive_ = false;
  }

  [[nodiscard]] bool available() const override {
    return ::access(options_.executable.c_str(), X_OK) == 0;
  }

  void show_missing_engine_dialog() override {
    std::fprintf(stderr, "%.*s\n\n%.*s\n", static_cast<int>(kMissingEngineTitle.size()),
                 kMissingEngineTitle.data(), static_cast<int>(kMissingEngineText.size()),
                 kMissingEngineText.data());
    std::fflush(stderr);
    // A dialog only where one can be shown without adding anything: a display and
    // the X toolkit's plain message box.
    auto display = options_.env ? options_.env("DISPLAY") : std::nullopt;
    if (!display || display->empty() || ::access("/usr/bin/xmessage", X_OK) != 0) return;
    std::string title(kMissingEngineTitle);
    std::string text(kMissingEngineText);
    pid_t pid = ::fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // The toolkit's font warnings are no help to anyone reading our report.
      if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
      ::execl("/usr/bin/xmessage", "xmessage", "-center", "-title", title.c_str(), "-buttons",
              "OK:0", "-default", "OK", text.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid > 0) {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }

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

  std::expected<void, std::string> create_webview(EngineEnvironment& environment,
                                                  WebviewSpec desc) override {
    auto& env = static_cast<ChromiumEnvironment&>(environment);
    if (webviews_.contains(desc.webview_label))
      return std::unexpected("a webview with this label exists: " + desc.webview_label);
    // While a webview is being made, a dying engine is that creation's failure.
    creating_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done_creating{creating_};
    const std::string wanted_label = desc.webview_label;
    if (!process_) {
      if (auto started = launch(env.options, desc.record); !started) return started;
    }
    if (dead_) return std::unexpected(death_reason_);

    // The first webview takes the app window the browser opened at start; later ones
    // get a window of their own.
    std::string session_id;
    if (!unclaimed_pages_.empty()) {
      session_id = unclaimed_pages_.front();
      unclaimed_pages_.erase(unclaimed_pages_.begin());
    } else {
      auto created = call("Target.createTarget", {{"url", boot_url_}, {"newWindow", true}}, "");
      if (!created) return std::unexpected(created.error());
      std::string target = created->value("targetId", "");
      auto found = wait_for([&] { return find_session_by_target(target) != nullptr; },
                            "the new window");
      if (!found) return found;
      session_id = find_session_by_target(target)->id;
      std::erase(unclaimed_pages_, session_id);
    }
    Session& session = sessions_.at(session_id);
    session.webview = desc.webview_label;
    session.top_level = true;

    WebviewState state;
    state.target_id = session.target_id;
    state.session = session_id;
    state.desc = std::move(desc);
    const std::string label = state.desc.webview_label;
    if (main_webview_.empty()) main_webview_ = label;
    auto& wv = webviews_.emplace(label, std::move(state)).first->second;

    auto batch = std::make_shared<Batch>();
    set_up_target(session, batch);
    if (auto done = wait_for([&] { return batch->outstanding == 0; }, "webview set-up"); !done)
      return done;
    if (!batch->first_error.empty()) return std::unexpected(batch->first_error);

    size_window(wv);
    if (!wv.desc.url.empty()) {
      auto nav = call("Page.navigate", {{"url", wv.desc.url}}, wv.session);
      if (!nav) return std::unexpected(nav.error());
      // A network failure shows the browser's error page, as any browser would; it
      // is not a failure to create the webview.
    }
    // Asked to close while it was being made: close it now.
    if (close_pending_.erase(wanted_label) > 0) close_window(wanted_label);
    // Workers that started before this webview existed are served for it from now on.
    for (auto& [id, other] : sessions_) {
      if (other.webview.empty() && (other.type == "service_worker" || other.type == "shared_worker")) {
        other.webview = label;
        set_up_target(other, nullptr);
      }
    }
    return {};
  }

  std::expected<void, std::string> navigate(const std::string& label, const std::string& url) override {
    auto* wv = live_webview(label);
    if (wv == nullptr) return std::unexpected("no webview labelled " + label);
    send("Page.navigate", {{"url", url}}, wv->session);
    return {};
  }

  std::expected<void, std::string> evaluate_script(const std::string& label,
                                                   const std::string& script) override {
    auto* wv = live_webview(label);
    if (wv == nullptr) return std::unexpected("no webview labelled " + label);
    // Commands of one session run in the order sent, so evaluations keep their order.
    send("Runtime.evaluate", {{"expression", script}, {"awaitPromise", false}}, wv->session);
    return {};
  }

  void close_window(const std::string& label) override {
    auto it = webviews_.find(label);
    if (it == webviews_.end() && creating_) {
      close_pending_.insert(label);
      return;
    }
    if (it == webviews_.end() || it->second.destroyed || dead_) return;
    send("Target.closeTarget", {{"targetId", it->second.target_id}}, "");
  }

  void shutdown() override {
    if (shut_down_) return;
    shut_down_ = true;
    link_->cut();
    if (!process_) return;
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
  }

 private:
  // ---- DevTools protocol ---------------------------------------------------------

  using Reply = std::function<void(std::expected<json, std::string>)>;

  void send(const std::string& method, json params, const std::string& session, Reply reply = {}) {
    if (dead_ || !process_) {
      if (reply) reply(std::unexpected(dead_ ? death_reason_ : std::string("the browser is not running")));
      return;
    }
    long id = ++next_id_;
    json msg{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    if (reply) pending_.emplace(id, std::move(reply));
    if (options_.trace) trace(">> " + std::to_string(id) + " " + method + (session.empty() ? "" : " @" + session.substr(0, 8)));
    if (!process_->send(msg.dump(-1, ' ', false, json::error_handler_t::replace))) {
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        auto r = std::move(it->second);
        pending_.erase(it);
        r(std::unexpected(std::string("the browser engine's pipe is closed")));
      }
    }
  }

  void send_batched(const std::shared_ptr<Batch>& batch, const std::string& method, json params,
                    const std::string& session) {
    if (!batch) {
      send(method, std::move(params), session);
      return;
    }
    ++batch->outstanding;
    send(method, std::move(params), session, [batch, method](std::expected<json, std::string> r) {
      --batch->outstanding;
      if (!r && batch->first_error.empty()) batch->first_error = method + ": " + r.error();
    });
  }

  std::expected<void, std::string> wait_for(const std::function<bool()>& done, const std::string& what,
                                            Clock::duration timeout = kStartTimeout) {
    bool ok = loop_.run_until([&] { return done() || dead_; }, Clock::now() + timeout);
    if (dead_) return std::unexpected(death_reason_);
    if (ok) return {};
    if (loop_.quit_requested()) return std::unexpected(std::string("the program is ending"));
    return std::unexpected("the browser engine did not answer in time (" + what + ")");
  }

  std::expected<json, std::string> call(const std::string& method, json params,
                                        const std::string& session) {
    std::optional<std::expected<json, std::string>> result;
    send(method, std::move(params), session,
         [&result](std::expected<json, std::string> r) { result = std::move(r); });
    if (auto done = wait_for([&] { return result.has_value(); }, method, kCallTimeout); !done) {
      if (!result) return std::unexpected(done.error());
    }
    return std::move(*result);
  }

  // Loop thread: one whole message from the browser.
  void dispatch(const std::string& text) {
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return;
    if (auto id = msg.find("id"); id != msg.end() && id->is_number_integer()) {
      // Only names and ids are traced: scripts and request headers carry the invoke key.
      if (options_.trace)
        trace("<< " + std::to_string(id->get<long>()) +
              (msg.contains("error") ? " error: " + msg["error"].value("message", std::string()) : ""));
      auto it = pending_.find(id->get<long>());
      if (it == pending_.end()) return;
      auto reply = std::move(it->second);
      pending_.erase(it);
      if (auto err = msg.find("error"); err != msg.end()) {
        reply(std::unexpected(err->value("message", std::string("error"))));
      } else {
        reply(msg.value("result", json::object()));
      }
      return;
    }
    auto method = msg.find("method");
    if (method == msg.end() || !method->is_string()) return;
    if (options_.trace) trace("<< " + method->get<std::string>());
    if (options_.trace && method->get<std::string>() == "Runtime.exceptionThrown") {
      const json d = msg.value("params", json::object()).value("exceptionDetails", json::object());
      trace("   " + d.value("url", std::string()) + ":" + std::to_string(d.value("lineNumber", 0)) + " " +
            d.value("exception", json::object()).value("description", d.value("text", std::string())).substr(0, 200));
    }
    static const json empty = json::object();
    auto params = msg.find("params");
    on_event(method->get<std::string>(), params != msg.end() && params->is_object() ? *params : empty,
             msg.value("sessionId", std::string()));
  }

  // ---- start-up --------------------------------------------------------------------

  std::expected<void, std::string> launch(const EnvironmentOptions& env, const app::WindowRecord& record) {
    boot_url_ = "data:text/html," + percent_encode_data("<!doctype html><title>" + html_escape(record.title) +
                                                        "</title>");
    std::vector<std::string> args{
        "--remote-debugging-pipe",
        "--user-data-dir=" + env.data_folder.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--class=Quillbrook",
    };
    for (auto& a : split_spaces(env.browser_arguments)) args.push_back(a);
    if (!env.language.empty()) args.push_back("--lang=" + env.language);
    if (env.browser_extensions == false) args.push_back("--disable-extensions");
    args.push_back("--window-size=" + std::to_string(static_cast<long>(record.width)) + "," +
                   std::to_string(static_cast<long>(record.height)));
    if (record.x && record.y)
      args.push_back("--window-position=" + std::to_string(static_cast<long>(*record.x)) + "," +
                     std::to_string(static_cast<long>(*record.y)));
    // The browser refuses its sandbox as root; the switch also hides the warning bar
    // that --no-sandbox would show.
    if (::geteuid() == 0) {
      args.push_back("--no-sandbox");
      args.push_back("--test-type");
    }
    for (auto& a : options_.extra_args) args.push_back(a);
    args.push_back("--app=" + boot_url_);

    auto link = link_;
    auto alive = alive_;
    auto spawned = PipeProcess::spawn(
        options_.executable, args, options_.keep_stderr,
        [this, link, alive](std::optional<std::string> message) {
          link->post([this, alive, message = std::move(message)] {
            if (!*alive) return;
            if (message) {
              dispatch(*message);
            } else {
              on_pipe_closed();
            }
          });
        });
    if (!spawned) return std::unexpected(spawned.error());
    process_ = std::move(*spawned);

    // Attach to every target before it runs anything: pages stop until they are set
    // up, and service workers and shared workers come to us too.
    send("Target.setAutoAttach",
         {{"autoAttach", true},
          {"waitForDebuggerOnStart", true},
          {"flatten", true},
          {"filter", json::array({{{"type", "browser"}, {"exclude", true}},
                                  {{"type", "tab"}, {"exclude", true}},
                                  {{"type", "browser_ui"}, {"exclude", true}},
                                  json::object()})}},
         "");
    if (auto downloads = options_.env ? downloads_folder(options_.env) : std::unexpected(std::string()); downloads) {
      // Saved without asking, under the name the site suggests.
      send("Browser.setDownloadBehavior",
           {{"behavior", "allow"}, {"downloadPath", downloads->string()}, {"eventsEnabled", true}}, "");
    }
    auto version = call("Browser.getVersion", json::object(), "");
    if (!version) return std::unexpected(version.error());
    return wait_for([&] { return !unclaimed_pages_.empty(); }, "the app window");
  }

  // Everything a target needs before its first document runs; then it is resumed.
  // The resume is sent even when an earlier command fails: a paused target would
  // hang its page for ever.
  void set_up_target(const Session& s, const std::shared_ptr<Batch>& batch) {
    auto* wv = find_webview(s.webview);
    const bool page_like = s.type == "page" || s.type == "iframe";
    const bool worker_like = s.type == "service_worker" || s.type == "shared_worker" || s.type == "worker";
    if (page_like && wv != nullptr) {
      send_batched(batch, "Runtime.enable", json::object(), s.id);
      send_batched(batch, "Page.enable", json::object(), s.id);
      send_batched(batch, "Runtime.addBinding", {{"name", kBinding}}, s.id);
      send_batched(batch, "Page.addScriptToEvaluateOnNewDocument", {{"source", port_script(wv->desc.record)}}, s.id);
      for (const auto& script : wv->desc.init_scripts)
        send_batched(batch, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, s.id);
    }
    if ((page_like || worker_like) && wv != nullptr && !wv->desc.protocols.empty()) {
      json patterns = json::array();
      const std::string scheme = wv->desc.use_https_scheme ? "https" : "http";
      for (const auto& route : wv->desc.protocols)
        patterns.push_back({{"urlPattern", scheme + "://" + route.scheme + ".*"}, {"requestStage", "Request"}});
      send_batched(batch, "Fetch.enable", {{"patterns", patterns}}, s.id);
    }
    if (page_like || s.type == "worker" || s.type == "shared_worker" || s.type == "service_worker") {
      // Cross-site frames and workers inside this target attach as targets of their own.
      send_batched(batch, "Target.setAutoAttach",
                   {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, s.id);
    }
    send_batched(batch, "Runtime.runIfWaitingForDebugger", json::object(), s.id);
  }

  // Makes the viewport the record's size: the window is sized from outside, so the
  // frame's share is measured once and added.
  void size_window(WebviewState& wv) {
    auto win = call("Browser.getWindowForTarget", {{"targetId", wv.target_id}}, "");
    if (!win) return;
    wv.window_id = win->value("windowId", 0L);
    wv.have_window = true;
    const auto& bounds = (*win)["bounds"];
    auto metrics = call("Page.getLayoutMetrics", json::object(), wv.session);
    if (metrics && metrics->contains("cssLayoutViewport")) {
      const auto& vp = (*metrics)["cssLayoutViewport"];
      wv.frame_width = std::max(0.0, bounds.value("width", 0.0) - vp.value("clientWidth", 0.0));
      wv.frame_height = std::max(0.0, bounds.value("height", 0.0) - vp.value("clientHeight", 0.0));
    }
    const auto& r = wv.desc.record;
    json wanted{{"width", static_cast<long>(r.width + wv.frame_width)},
                {"height", static_cast<long>(r.height + wv.frame_height)}};
    send("Browser.setWindowBounds", {{"windowId", wv.window_id}, {"bounds", wanted}}, "");
    if (r.fullscreen) {
      send("Browser.setWindowBounds", {{"windowId", wv.window_id}, {"bounds", {{"windowState", "fullscreen"}}}}, "");
    } else if (r.maximized) {
      send("Browser.setWindowBounds", {{"windowId", wv.window_id}, {"bounds", {{"windowState", "maximized"}}}}, "");
    }
  }

  // No switch keeps a window above a minimum size, so a resize below it (or above a
  // maximum) is undone as soon as the page reports it.
  void clamp_window(const std::string& label) {
    auto* wv = live_webview(label);
    if (wv == nullptr || !wv->have_window) return;
    send("Browser.getWindowBounds", {{"windowId", wv->window_id}}, "",
         [this, label](std::expected<json, std::string> r) {
           auto* w = live_webview(label);
           if (!r || w == nullptr) return;
           const auto& b = (*r)["bounds"];
           if (b.value("windowState", std::string("normal")) != "normal") return;
           const auto& rec = w->desc.record;
           double width = b.value("width", 0.0) - w->frame_width;
           double height = b.value("height", 0.0) - w->frame_height;
           double nw = width, nh = height;
           if (rec.minWidth) nw = std::max(nw, *rec.minWidth);
           if (rec.minHeight) nh = std::max(nh, *rec.minHeight);
           if (rec.maxWidth) nw = std::min(nw, *rec.maxWidth);
           if (rec.maxHeight) nh = std::min(nh, *rec.maxHeight);
           if (nw == width && nh == height) return;
           send("Browser.setWindowBounds",
                {{"windowId", w->window_id},
                 {"bounds",
                  {{"width", static_cast<long>(nw + w->frame_width)},
                   {"height", static_cast<long>(nh + w->frame_height)}}}},
                "");
         });
  }

  // ---- events ------------------------------------------------------------------------

  void on_event(const std::string& method, const json& p, const std::string& session) {
    if (method == "Fetch.requestPaused") return on_request_paused(p, session);
    if (method == "Runtime.bindingCalled") return on_binding_called(p, session);
    if (method == "Runtime.executionContextCreated") {
      if (auto* s = find_session(session)) {
        const auto& ctx = p.value("context", json::object());
        const auto& aux = ctx.value("auxData", json::object());
        s->context_frame[ctx.value("id", 0L)] = aux.value("frameId", std::string());
      }
      return;
    }
    if (method == "Runtime.executionContextDestroyed") {
      if (auto* s = find_session(session)) s->context_frame.erase(p.value("executionContextId", 0L));
      return;
    }
    if (method == "Runtime.executionContextsCleared") {
      if (auto* s = find_session(session)) s->context_frame.clear();
      return;
    }
    if (method == "Page.frameNavigated") {
      if (auto* s = find_session(session)) {
        const auto& f = p.value("frame", json::object());
        s->frame_url[f.value("id", std::string())] = f.value("url", std::string()) + f.value("urlFragment", std::string());
      }
      return;
    }
    if (method == "Page.frameDetached") {
      // Pages that keep adding and removing frames must not grow the table.
      if (auto* s = find_session(session)) s->frame_url.erase(p.value("frameId", std::string()));
      return;
    }
    if (method == "Page.navigatedWithinDocument") {
      if (auto* s = find_session(session)) s->frame_url[p.value("frameId", std::string())] = p.value("url", std::string());
      return;
    }
    if (method == "Target.attachedToTarget") return on_attached(p, session);
    if (method == "Target.detachedFromTarget") return on_detached(p);
    if (method == "Browser.downloadWillBegin") {
      if (!main_webview_.empty()) notify(main_webview_, WindowEventKind::DownloadStarted);
      return;
    }
  }

  void on_attached(const json& p, const std::string& parent) {
    const std::string id = p.value("sessionId", std::string());
    const auto& info = p.value("targetInfo", json::object());
    Session s;
    s.id = id;
    s.target_id = info.value("targetId", std::string());
    s.type = info.value("type", std::string());
    const std::string url = info.value("url", std::string());

    if (!parent.empty()) {
      // A frame or worker inside one of our targets serves the same webview.
      const Session* owner = find_session(parent);
      s.webview = owner != nullptr ? owner->webview : std::string();
      auto& stored = sessions_.insert_or_assign(id, std::move(s)).first->second;
      set_up_target(stored, nullptr);
      return;
    }
    if (s.type == "page") {
      any_page_seen_ = true;
      auto& stored = sessions_.insert_or_assign(id, std::move(s)).first->second;
      if (url == boot_url_) {
        unclaimed_pages_.push_back(id);  // a window waiting for its webview
        // Not asked for by us: another start of the program was handed to this
        // browser, which opened the window for it.
        if (!creating_ && !main_webview_.empty() && callbacks_.on_another_start)
          loop_.post([this, alive = alive_] {
            if (*alive && callbacks_.on_another_start) callbacks_.on_another_start();
          });
      } else {
        // A window the page opened by itself: the browser's default handling, no
        // bridge, not registered.
        send("Runtime.runIfWaitingForDebugger", json::object(), stored.id);
        send("Target.detachFromTarget", {{"sessionId", stored.id}}, "");
      }
      return;
    }
    if (s.type == "service_worker" || s.type == "shared_worker") {
      // Workers of the profile are served for the first webview, whose origin they
      // were registered from in this program.
      s.webview = main_webview_;
      auto& stored = sessions_.insert_or_assign(id, std::move(s)).first->second;
      set_up_target(stored, nullptr);
      return;
    }
    sessions_.insert_or_assign(id, std::move(s));
    send("Runtime.runIfWaitingForDebugger", json::object(), id);
    send("Target.detachFromTarget", {{"sessionId", id}}, "");
  }

  void on_detached(const json& p) {
    const std::string id = p.value("sessionId", std::string());
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    const bool top = it->second.top_level;
    const std::string label = it->second.webview;
    sessions_.erase(it);
    std::erase(unclaimed_pages_, id);
    if (!top) return;
    auto wv = webviews_.find(label);
    if (wv == webviews_.end() || wv->second.destroyed) return;
    wv->second.destroyed = true;
    notify(wv->second.desc.window_label, WindowEventKind::Destroyed);
  }

  void on_binding_called(const json& p, const std::string& session_id) {
    if (p.value("name", std::string()) != kBinding) return;
    Session* s = find_session(session_id);
    if (s == nullptr) return;
    auto* wv = live_webview(s->webview);
    if (wv == nullptr) return;
    std::string payload = p.value("payload", std::string());
    if (payload.empty()) return;
    if (options_.trace) trace("   binding " + payload.substr(0, 1));
    const char kind = payload.front();
    std::string frame;
    if (auto c = s->context_frame.find(p.value("executionContextId", 0L)); c != s->context_frame.end())
      frame = c->second;

    if (kind == 'm') {
      std::string page_url = "about:blank";
      if (auto f = s->frame_url.find(frame); f != s->frame_url.end()) page_url = f->second;
      if (wv->desc.on_message) wv->desc.on_message(wv->desc.webview_label, payload.substr(1), page_url);
      return;
    }
    // Window notifications count only from the webview's top-level document.
    if (!s->top_level || frame != s->target_id) return;
    const std::string window = wv->desc.window_label;
    switch (kind) {
      case 'f': notify(window, WindowEventKind::Focused); break;
      case 'b': notify(window, WindowEventKind::Blurred); break;
      case 'F': notify(window, WindowEventKind::FullscreenEntered); break;
      case 'L': notify(window, WindowEventKind::FullscreenLeft); break;
      case 'r': clamp_window(wv->desc.webview_label); break;
      case 'c':
        // The view is released; the window stays, empty, until the user closes it.
        wv->view_closed = true;
        send("Page.navigate", {{"url", "about:blank"}}, wv->session);
        notify(window, WindowEventKind::WebviewClosedByPage);
        break;
      default: break;
    }
  }

  void on_request_paused(const json& p, const std::string& session_id) {
    const std::string request_id = p.value("requestId", std::string());
    Session* s = find_session(session_id);
    // Only requests for the shell's own hosts are paused. One that no handler can take
    // (its view is closing or gone) is ended here: passed on, it would go to whatever
    // listens on the loopback address, an IPC request with the invoke key in it.
    auto refuse = [&] {
      send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "BlockedByClient"}}, session_id);
    };
    if (s == nullptr) return refuse();
    auto* wv = live_webview(s->webview.empty() ? main_webview_ : s->webview);
    if (wv == nullptr) return refuse();

    const auto& req = p.value("request", json::object());
    std::string url = req.value("url", std::string());
    const std::string scheme = wv->desc.use_https_scheme ? "https://" : "http://";
    const ProtocolRoute* route = nullptr;
    for (const auto& r : wv->desc.protocols) {
      if (url.starts_with(scheme + r.scheme + ".")) {
        route = &r;
        break;
      }
    }
    if (route == nullptr) return refuse();

    // The canonical form: every engine-side prefix becomes the scheme's own.
    const std::string prefix = scheme + route->scheme + ".";
    const std::string canonical_prefix = route->scheme + "://";
    for (std::size_t at = 0; (at = url.find(prefix, at)) != std::string::npos; at += canonical_prefix.size())
      url.replace(at, prefix.size(), canonical_prefix);

    http::Request request;
    request.method = req.value("method", std::string("GET"));
    request.uri = std::move(url);
    if (auto h = req.find("headers"); h != req.end() && h->is_object()) {
      for (const auto& [name, value] : h->items())
        request.headers.append(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    if (auto entries = req.find("postDataEntries"); entries != req.end() && entries->is_array()) {
      for (const auto& e : *entries) {
        auto bytes = base64_decode(e.value("bytes", std::string()));
        request.body.insert(request.body.end(), bytes.begin(), bytes.end());
      }
    } else if (auto data = req.find("postData"); data != req.end() && data->is_string()) {
      request.body = to_bytes(data->get<std::string>());
    }

    route->handler(wv->desc.webview_label, std::move(request), make_responder(session_id, request_id));
  }

  // The answer is put into its wire form on the thread that answers (a worker, for
  // the local origin); only the hand-over to the browser runs on the loop.
  Responder make_responder(const std::string& session, const std::string& request_id) {
    auto once = std::make_shared<std::once_flag>();
    auto link = link_;
    auto alive = alive_;
    return [this, once, link, alive, session, request_id](http::Response response) {
      std::call_once(*once, [&] {
        link->post([this, alive, session, params = fulfill_params(request_id, response)]() mutable {
          if (!*alive || find_session(session) == nullptr) return;  // the page is gone
          send("Fetch.fulfillRequest", std::move(params), session);
        });
      });
    };
  }

  static json fulfill_params(const std::string& request_id, const http::Response& r) {
    json headers = json::array();
    for (const auto& h : r.headers) {
      if (!http::is_valid_header_name(h.name) || !http::is_valid_header_value(h.value)) continue;
      headers.push_back({{"name", h.name}, {"value", h.value}});
    }
    std::string phrase = r.reason;
    if (phrase.empty()) phrase = std::string(http::reason_phrase(r.status));
    if (phrase.empty()) phrase = "OK";
    return {{"requestId", request_id},
            {"responseCode", r.status},
            {"responsePhrase", phrase},
            {"responseHeaders", headers},
            {"body", base64_encode(r.body)}};
  }

  void on_pipe_closed() {
    if (shut_down_ || dead_) return;
    // The pipe closes when the browser ends. After the user closed its last window
    // that is a clean exit; anything else is the engine dying under us.
    auto status = process_->wait_for(3000);
    if (!status) {
      process_->kill();
      status = process_->wait_for(3000);
    }
    dead_ = true;
    const bool clean = status && status->clean();
    std::error_code fs_error;
    // A browser that ends at once and cleanly, before showing any page, has handed
    // this start to the browser already running on the profile (it holds the lock).
    if (clean && creating_ && !any_page_seen_ && environment_ &&
        std::filesystem::is_symlink(environment_->options.data_folder / "SingletonLock", fs_error)) {
      death_reason_ = "the browser engine handed this start to the program already running";
      auto waiting = std::move(pending_);
      pending_.clear();
      for (auto& [_, reply] : waiting) reply(std::unexpected(death_reason_));
      if (callbacks_.on_handed_over) callbacks_.on_handed_over();
      return;
    }
    death_reason_ = "the browser engine stopped (" + (status ? status->describe() : std::string("no exit status")) + ")";
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [_, reply] : pending) reply(std::unexpected(death_reason_));
    if (clean) {
      for (auto& [label, wv] : webviews_) {
        if (wv.destroyed) continue;
        wv.destroyed = true;
        notify(wv.desc.window_label, WindowEventKind::Destroyed);
      }
      return;
    }
    // During a creation the failure is reported as that creation's error.
    if (!creating_ && callbacks_.on_engine_failed) callbacks_.on_engine_failed(death_reason_);
  }

  void trace(const std::string& line) {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    std::fprintf(stderr, "[cdp %6lld ms] %s\n", static_cast<long long>(ms), line.c_str());
  }

  // ---- lookups -----------------------------------------------------------------------

  void notify(const std::string& window, WindowEventKind kind) {
    if (callbacks_.on_window_event) callbacks_.on_window_event(window, kind);
  }
  Session* find_session(const std::string& id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
  }
  Session* find_session_by_target(const std::string& target) {
    for (auto& [_, s] : sessions_)
      if (s.target_id == target && s.type == "page") return &s;
    return nullptr;
  }
  WebviewState* find_webview(const std::string& label) {
    auto it = webviews_.find(label);
    return it == webviews_.end() ? nullptr : &it->second;
  }
  WebviewState* live_webview(const std::string& label) {
    auto* wv = find_webview(label);
    return wv == nullptr || wv->destroyed || wv->view_closed ? nullptr : wv;
  }

  EventLoop& loop_;
  std::shared_ptr<LoopLink> link_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ChromiumOptions options_;
  EngineCallbacks callbacks_;
  std::unique_ptr<PipeProcess> process_;
  std::shared_ptr<ChromiumEnvironment> environment_;
  std::string boot_url_;
  long next_id_ = 0;
  std::map<long, Reply> pending_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, WebviewState> webviews_;
  std::vector<std::string> unclaimed_pages_;
  std::string main_webview_;
  bool dead_ = false;
  bool shut_down_ = false;
  bool creating_ = false;
  bool any_page_seen_ = false;
  std::set<std::string> close_pending_;
  std::string death_reason_;
};

}  // namespace

ChromiumOptions options_from_environment(const EnvLookup& env) {
  ChromiumOptions o;
  o.env = env;
#if QUILLBROOK_TEST_HOOKS
  if (auto exe = env("QUILLBROOK_CHROMIUM"); exe && !exe->empty()) o.executable = *exe;
  if (auto args = env("QUILLBROOK_CHROMIUM_ARGS"); args) o.extra_args = split_spaces(*args);
  if (auto log = env("QUILLBROOK_CHROMIUM_LOG"); log && *log == "1") o.keep_stderr = true;
  if (auto trace = env("QUILLBROOK_TRACE"); trace && *trace == "1") o.trace = true;
#endif
  return o;
}

std::unique_ptr<Engine> make_chromium_engine(EventLoop& loop, ChromiumOptions options) {
  return std::make_unique<ChromiumEngine>(loop, std::move(options));
}

}  // namespace qb::shell::chromium
