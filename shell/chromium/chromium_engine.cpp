// What the shell asks of the Linux engine: webviews, their addresses and scripts, closing.
// The engine's other concerns are in the files engine_impl.hpp lists.
#include "shell/chromium/chromium_engine.hpp"

#include <unistd.h>

#include <charconv>
#include <sstream>
#include <utility>

#include "shell/chromium/engine_impl.hpp"
#include "shell/frame_token.hpp"

namespace qb::shell::chromium {

namespace engine {

namespace {
CreateError window_error(std::string reason) {
  return {CreateError::Stage::Window, std::move(reason)};
}
CreateError webview_error(std::string reason) {
  return {CreateError::Stage::Webview, std::move(reason)};
}
}  // namespace

bool ChromiumEngine::available() const {
  return ::access(options_.executable.c_str(), X_OK) == 0;
}

std::expected<std::shared_ptr<EngineEnvironment>, std::string> ChromiumEngine::create_environment(
    const EnvironmentOptions& options) {
  // One browser process serves one profile folder; a second folder would need a
  // second browser, which nothing in this program asks for.
  if (environment_ && environment_->options.data_folder != options.data_folder)
    return std::unexpected(std::string("only one browser data folder per process is supported"));
  if (!environment_) environment_ = std::make_shared<ChromiumEnvironment>(options);
  return environment_;
}

std::expected<void, CreateError> ChromiumEngine::create_webview(EngineEnvironment& environment,
                                                                ViewDesc desc) {
  auto& env = static_cast<ChromiumEnvironment&>(environment);
  const std::string label = desc.webview.label;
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
    if (auto launched = launch(env.options, desc); !launched)
      return std::unexpected(window_error(launched.error()));
  }
  if (!client_.running()) return std::unexpected(window_error(client_.dead_reason()));
  auto claimed = claim_window();
  if (!claimed) return std::unexpected(window_error(claimed.error()));

  WebviewState state;
  state.desc = std::move(desc);
  if (main_webview_.empty()) main_webview_ = label;
  auto& wv = webviews_.emplace(label, std::move(state)).first->second;
  wv.recovery =
      std::make_unique<PageRecovery>(loop_, label, wv.desc.window.title, wv.desc.webview.url,
                                     recovery_hooks(label), options_.retry_pauses);
  // Workers that started before this webview existed, held since, are served for it
  // from now on; before its page is shown, since that page may wait for one of them.
  for (auto& [id, other] : sessions_) {
    if (other.webview.empty() &&
        (other.type == "service_worker" || other.type == "shared_worker")) {
      other.webview = label;
      set_up(other);
    }
  }
  if (auto shown = show_webview(wv, *claimed); !shown) {
    webviews_.erase(label);
    return std::unexpected(webview_error(shown.error()));
  }
  wv.made = true;
  // Asked to close while it was being made: close it now.
  if (close_pending_.erase(label) > 0) close_window(label);
  return {};
}

std::expected<void, std::string> ChromiumEngine::navigate(const std::string& label,
                                                          const std::string& url) {
  auto* wv = shown_webview(label);
  if (wv == nullptr) return std::unexpected("no webview labelled " + label);
  client_.send("Page.navigate", {{"url", url}}, wv->session);
  return {};
}

std::expected<void, std::string> ChromiumEngine::evaluate_script(const std::string& label,
                                                                 const FrameToken& token,
                                                                 const std::string& script) {
  auto* wv = shown_webview(label);
  if (wv == nullptr) return std::unexpected("no webview labelled " + label);
  // A reply to a message of a browser that has ended reaches nothing of the next.
  if (!token.of_generation(generation_))
    return std::unexpected("the frame " + token.text() + " has gone with its browser");
  const std::string& frame = token.frame();
  json params{{"expression", script}, {"awaitPromise", false}};
  std::string session = wv->session;
  if (!token.top_level() && frame != wv->target_id) {
    // A frame's own document: its main world, in whichever session hosts it.
    const Session* holder = sessions_.session_of_frame(label, frame);
    if (holder == nullptr) return std::unexpected("no frame " + frame + " in webview " + label);
    params["contextId"] = holder->frame_context.at(frame);
    session = holder->id;
  }
  // Commands of one session run in the order sent, so evaluations keep their order.
  client_.send("Runtime.evaluate", std::move(params), session);
  return {};
}

void ChromiumEngine::close_window(const std::string& label) {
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

void ChromiumEngine::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  client_.shut_down();
  if (!private_profile_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(private_profile_dir_, ec);
  }
}

}  // namespace engine

namespace {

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
  if (auto pauses = env("QUILLBROOK_RETRY_PAUSES"); pauses) {
    std::istringstream in{std::string(*pauses)};
    for (std::string ms; std::getline(in, ms, ',');) {
      long long n = 0;
      const auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), n);
      if (ec == std::errc() && end == ms.data() + ms.size() && n >= 0)
        o.retry_pauses.push_back(std::chrono::milliseconds(n));
    }
  }
#endif
  return o;
}

std::unique_ptr<Engine> make_chromium_engine(EventLoop& loop, ChromiumOptions options) {
  return std::make_unique<engine::ChromiumEngine>(loop, std::move(options));
}

}  // namespace qb::shell::chromium
