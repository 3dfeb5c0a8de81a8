// Starting the browser: its command line, the profile lock, the app window it opens;
// and when it ends under open windows, starting it again and putting them back.
#include <unistd.h>

#include <cstdio>
#include <random>
#include <utility>

#include "shell/chromium/browser_end.hpp"
#include "shell/chromium/command_line.hpp"
#include "shell/chromium/engine_impl.hpp"
#include "shell/chromium/profile_lock.hpp"

namespace qb::shell::chromium::engine {

std::expected<void, std::string> ChromiumEngine::launch(const EnvironmentOptions& env,
                                                        const ViewDesc& first) {
  started_ = true;
  LaunchSettings settings{.profile = env.data_folder,
                          .as_root = ::geteuid() == 0,
                          .extra_args = options_.extra_args,
                          .app_url = {},
                          .own_hosts = {}};
  if (first.webview.private_profile) {
    // Private mode: a profile of its own that goes when the program ends.
    auto made = make_private_profile();
    if (!made) return std::unexpected(made.error());
    settings.profile = private_profile_dir_ = *made;
  }
  profile_ = settings.profile;
  boot_url_ = boot_url(first.window.title);
  settings.app_url = app_window_url(first);
  for (const auto& route : first.page.protocols)
    settings.own_hosts.push_back(route.name + ".localhost");
  window_urls_ = {boot_url_, settings.app_url};
  // Kept: a browser started again gets exactly the same command line.
  launch_args_ = browser_command_line(env, first.window, settings);
  if (!first.page.protocols.empty()) browser_patterns_ = interception_patterns(first);
  return start_browser();
}

std::expected<void, std::string> ChromiumEngine::start_browser() {
  expected_pages_ = 1;  // the app window the browser opens at start
  // Held until the app window is there; a private profile is this start's alone.
  ProfileLock lock;
  if (private_profile_dir_.empty()) {
    auto taken = ProfileLock::take(profile_, kStartTimeout);
    if (taken)
      lock = std::move(*taken);
    else
      std::fprintf(stderr, "quillbrook: %s; starting the browser anyway\n", taken.error().c_str());
  }
  // An installed service worker starts as soon as the window asks for a page in its
  // scope, which the browser does while it is starting, before anything can be said to
  // it on the pipe: that worker would run, and make its first requests, before it is
  // attached. With one registered in the profile the window opens on the boot page, and
  // is sent to its address once it can be watched.
  std::vector<std::string> args = launch_args_;
  if (service_worker_registered() && !args.empty() && args.back().starts_with("--app="))
    args.back() = "--app=" + boot_url_;
  auto started = client_.start(
      options_.executable, args, options_.keep_stderr,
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
  // The browser's own interception of the shell's hosts, beneath every target's: a
  // worker's first requests can go out before the interception of its own target has
  // taken hold (seen with an installed service worker, every warm start), and those of
  // a window a page opened are never intercepted by a target of ours. They pause here;
  // who made them is looked up by their frame.
  auto intercepting = std::make_shared<bool>(browser_patterns_.is_null());
  if (!browser_patterns_.is_null()) {
    client_.send("Fetch.enable", {{"patterns", browser_patterns_}}, "",
                 [intercepting](const std::expected<json, std::string>& r) {
                   if (!r)
                     std::fprintf(stderr, "quillbrook: Fetch.enable: %s\n", r.error().c_str());
                   *intercepting = true;
                 });
  }
  if (auto downloads =
          options_.env ? downloads_folder(options_.env) : std::unexpected(std::string());
      downloads) {
    // Saved without asking. The browser names each download by its id, a name no
    // file has; once complete it gets the name the site suggests, or a free one like it
    // (the browser itself would write over a file of that name).
    downloads_folder_ = *downloads;
    client_.send(
        "Browser.setDownloadBehavior",
        {{"behavior", "allowAndName"}, {"downloadPath", *downloads}, {"eventsEnabled", true}}, "");
  }
  return client_.wait_for([&] { return !unclaimed_pages_.empty() && *intercepting; },
                          "the app window", kStartTimeout);
}

std::expected<std::filesystem::path, std::string> ChromiumEngine::make_private_profile() const {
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

std::expected<std::string, std::string> ChromiumEngine::claim_window() {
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

void ChromiumEngine::on_pipe_closed() {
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
              std::filesystem::path(environment_->options.data_folder) / "SingletonLock", fs_error),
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

void ChromiumEngine::recover(std::string reason) {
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

std::expected<void, std::string> ChromiumEngine::restart() {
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

void ChromiumEngine::forget_browser() {
  ++generation_;
  sessions_.clear();
  unclaimed_pages_.clear();
  expected_pages_ = 0;
  downloads_.clear();  // what it was downloading ended with it
  for (auto& [_, wv] : webviews_) {
    wv.target_id.clear();
    wv.session.clear();
    wv.window_id = 0;
    wv.have_window = false;
    wv.border = {};
    wv.clamp_pending = false;
    wv.holding = false;
    wv.held.clear();
  }
}

}  // namespace qb::shell::chromium::engine
