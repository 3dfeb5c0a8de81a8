#pragma once
// The Linux engine's class, shared by the files that carry out its concerns:
//   chromium_engine.cpp  what the shell asks of an engine (webviews, scripts, closing)
//   browser_launch.cpp   starting the browser, and starting it again when it ends
//   webview_setup.cpp    putting a webview into a window: its page side, its address
//   window_bounds.cpp    the window's size and its limits
//   engine_events.cpp    what the browser reports: targets, requests, bindings, drops
// Only those files include it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/chromium/chromium_engine.hpp"
#include "shell/chromium/devtools_client.hpp"
#include "shell/chromium/geometry.hpp"
#include "shell/chromium/missing_engine_dialog.hpp"
#include "shell/chromium/sessions.hpp"
#include "shell/chromium/target_setup.hpp"
#include "shell/crash_recovery.hpp"
#include "shell/page_recovery.hpp"

namespace qb::shell::chromium::engine {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(30);

struct WebviewState {
  ViewDesc desc;
  std::string target_id;
  std::string session;
  long window_id = 0;
  bool have_window = false;
  Size border;                 // window size minus viewport size
  bool clamp_pending = false;  // a resize came before the window was measured
  bool view_closed = false;
  bool destroyed = false;
  bool holding = false;           // documents' answers wait until the set-up is in place
  std::vector<std::string> held;  // requests whose answers wait
  // What its renderer dying leads to; made with the webview.
  std::unique_ptr<PageRecovery> recovery;
  bool made = false;  // made in full: put back when the browser is started again
};

class ChromiumEnvironment final : public EngineEnvironment {
 public:
  explicit ChromiumEnvironment(EnvironmentOptions o) : options(std::move(o)) {}
  EnvironmentOptions options;
};

class ChromiumEngine final : public Engine {
 public:
  ChromiumEngine(EventLoop& loop, ChromiumOptions options)
      : loop_(loop), client_(loop, options.trace), options_(std::move(options)) {}

  ~ChromiumEngine() override {
    shutdown();
    *alive_ = false;
  }

  [[nodiscard]] bool available() const override;

  void show_missing_engine_dialog() override { chromium::show_missing_engine_dialog(options_.env); }

  void set_callbacks(EngineCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

  [[nodiscard]] std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override;

  [[nodiscard]] std::expected<void, CreateError> create_webview(EngineEnvironment& environment,
                                                                ViewDesc desc) override;

  [[nodiscard]] std::expected<void, std::string> navigate(const std::string& label,
                                                          const std::string& url) override;

  [[nodiscard]] std::expected<void, std::string> evaluate_script(
      const std::string& label, const FrameToken& token, const std::string& script) override;

  void close_window(const std::string& label) override;

  void shutdown() override;

 private:
  // ---- start-up --------------------------------------------------------------------

  [[nodiscard]] std::expected<void, std::string> launch(const EnvironmentOptions& env,
                                                        const ViewDesc& first);

  // Starts the browser on the launch's command line and waits for its app window.
  [[nodiscard]] std::expected<void, std::string> start_browser();

  [[nodiscard]] std::expected<std::filesystem::path, std::string> make_private_profile() const;

  // A window for a new webview: the app window the browser opened at start (or one
  // another start handed over), else a new one.
  [[nodiscard]] std::expected<std::string, std::string> claim_window();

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
                                                              const std::string& session_id);

  // The page side of a window opened on its address is in place. Its document either
  // has not committed yet (and will run with it), committed since (the same), or
  // committed before: then it runs without the bridge and is loaded again. Each commit
  // of the top frame is reported before the frame tree is answered.
  [[nodiscard]] std::expected<void, std::string> load_again_if_early(WebviewState& wv);

  // Everything a target needs before its first document runs; then it is resumed.
  void set_up(const Session& s);

  // Whether a site has registered a service worker in this profile: the browser
  // makes this folder for the first registration.
  [[nodiscard]] bool service_worker_registered() const;

  // Adds to a page's set-up the hold on its documents' answers: their requests go out,
  // their answers wait (Fetch at the response stage) until released. Returns the
  // patterns the page is intercepted with once released.
  static json hold_documents(std::vector<Command>& setup);

  // The set-up is in place: documents are no longer held, and those held go on.
  void release_documents(WebviewState& wv, json patterns);

  // Makes the viewport the window's size: the window is sized from outside, so the
  // frame's share is measured once and added. Asked for as soon as the window is
  // claimed and answered whenever the browser can; nothing waits for it.
  void size_window(WebviewState& wv);

  void place_window(WebviewState& wv, const json& win, const json& metrics);

  void set_bounds(const WebviewState& wv, json bounds);

  // No switch keeps a window within its limits, so a resize past them is undone as
  // soon as the page reports it.
  void clamp_window(const std::string& label);

  // ---- events ------------------------------------------------------------------------

  void on_event(const std::string& method, const json& p, const std::string& session,
                std::optional<Bytes> body);

  void on_attached(const json& p, const std::string& parent);

  void on_detached(const json& p);

  // The renderer of a webview's page died: the browser shows its crash page, and the
  // webview's recovery decides what comes instead.
  void on_crashed(const std::string& session_id);

  // What a webview's recovery asks of this engine.
  [[nodiscard]] PageRecovery::Engine recovery_hooks(const std::string& label);

  void on_binding_called(const json& p, const std::string& session_id);

  // A view its page closed stays blank: each document committed in it since is checked
  // (Page.frameNavigated) and anything but the blank page made blank again; once the
  // blank page has loaded (Page.frameStoppedLoading) its history is emptied.
  void keep_closed(const std::string& method, const json& p, const std::string& session_id);

  // Files were dropped on the page: the shell's world holds them; their full paths
  // are read through DevTools, which a page cannot do.
  void on_drop(const json& p, const std::string& session_id);

  void on_request_paused(const json& p, const std::string& session_id, std::optional<Bytes> body);

  void on_pipe_closed();

  // Browser.downloadWillBegin and Browser.downloadProgress: a finished download is
  // moved from its id to the suggested name or a free one like it (shell/chromium/downloads).
  void on_download(const std::string& method, const json& p);

  // ---- the browser ending under us -----------------------------------------------

  // Starts the browser again on the same profile and puts every window back on its
  // webview's first address, unless the browser keeps ending: past the limit the
  // program is told the engine failed.
  void recover(std::string reason);

  [[nodiscard]] std::expected<void, std::string> restart();

  // Nothing of the browser that ended is kept: its sessions, targets, windows and
  // held requests; what it asked that is still being answered is dropped.
  void forget_browser();

  // ---- lookups -----------------------------------------------------------------------

  void notify_webview(const std::string& webview_label, WindowEventKind kind) {
    auto wv = webviews_.find(webview_label);
    if (wv == webviews_.end() || !callbacks_.on_window_event) return;
    callbacks_.on_window_event(wv->second.desc.window.label, kind);
  }
  Session* find_session(const std::string& id) { return sessions_.find(id); }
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
  std::filesystem::path private_profile_dir_;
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

  json browser_patterns_;  // the shell's hosts, intercepted for the whole browser
  std::filesystem::path downloads_folder_;
  std::map<std::string, std::string> downloads_;  // download id → the name suggested
};

}  // namespace qb::shell::chromium::engine
