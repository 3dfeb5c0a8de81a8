#include "shell/win32/webview2_backend.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/custom_protocols.hpp"
#include "shell/frame_token.hpp"
#include "shell/win32/strings.hpp"
#include "shell/win32/webview2/abi_table.hpp"
#include "shell/win32/webview2/awaited.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/conversions.hpp"
#include "shell/win32/webview2/creation_retry.hpp"
#include "shell/win32/webview2/environment_options.hpp"
#include "shell/win32/webview2/events.hpp"
#include "shell/win32/webview2/frames.hpp"
#include "shell/win32/webview2/interception.hpp"
#include "shell/win32/webview2/loader.hpp"
#include "shell/win32/webview2/process_failure.hpp"
#include "shell/win32/webview2/view.hpp"

namespace qb::shell::win32 {

namespace {

namespace wv = qb::webview2;
using wv::ComPtr;
using wv::View;
using wv::Webview2Environment;

void log(const char* what, const std::string& why) {
  std::fprintf(stderr, "quillbrook: %s: %s\n", what, why.c_str());
  std::fflush(stderr);
}

// Objects of the engine are released on the loop thread only, whichever thread
// drops the last hold on them.
template <class T>
std::shared_ptr<T> loop_owned(EventLoop& loop, std::shared_ptr<LoopLink> link, T* object) {
  return std::shared_ptr<T>(object, [&loop, link](T* p) {
    if (loop.on_loop_thread()) {
      delete p;
    } else if (!link->post([p] { delete p; })) {
      // The engine has gone: its objects are left alone rather than touched from
      // a thread they do not belong to.
    }
  });
}

class Webview2Backend final : public WebviewBackend {
 public:
  explicit Webview2Backend(EventLoop& loop)
      : loop_(loop), link_(std::make_shared<LoopLink>(loop)) {}
  ~Webview2Backend() override { shutdown(); }

  [[nodiscard]] bool available() const override { return runtime_.get().has_value(); }
  void window_shown() override { runtime_.start(); }

  std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override;
  std::expected<void, std::string> create_webview(EngineEnvironment& environment, HWND container,
                                                  ViewDesc desc, WebviewOwner& host) override;

  void resize(const std::string& label, int width, int height) override {
    if (View* v = find(label); v && v->controller)
      (void)v->controller.call(&wv::ControllerVtbl::put_Bounds, RECT{0, 0, width, height});
  }

  void focus(const std::string& label) override {
    if (View* v = find(label); v && v->controller)
      (void)v->controller.call(&wv::ControllerVtbl::MoveFocus, int{wv::kMoveFocusProgrammatic});
  }

  void set_visible(const std::string& label, bool visible) override {
    if (View* v = find(label); v && v->controller)
      (void)v->controller.call(&wv::ControllerVtbl::put_IsVisible, visible ? TRUE : FALSE);
  }

  void parent_moved(const std::string& label) override {
    if (View* v = find(label); v && v->controller)
      (void)v->controller.call(&wv::ControllerVtbl::NotifyParentWindowPositionChanged);
  }

  std::expected<void, std::string> navigate(const std::string& label,
                                            const std::string& url) override {
    View* v = find(label);
    if (v == nullptr) return std::unexpected("no webview labelled " + label);
    return wv::checked(v->webview.call(&wv::WebViewVtbl::Navigate, widen(url).c_str()));
  }

  // In the document the frame token names (the top-level one for the shell's own
  // token); a frame or an engine that has gone takes nothing.
  std::expected<void, std::string> evaluate_script(const std::string& label,
                                                   const FrameToken& frame,
                                                   const std::string& script) override {
    View* v = find(label);
    if (v == nullptr || !v->webview) return std::unexpected("no webview labelled " + label);
    if (!frame.of_generation(v->generation))
      return std::unexpected("the page of " + frame.text() + " is gone with its engine");
    auto done = wv::Handler<HRESULT, LPCWSTR>::make(wv::kExecuteScriptCompleted, {});
    if (frame.top_level())
      return wv::checked(
          v->webview.call(&wv::WebViewVtbl::ExecuteScript, widen(script).c_str(), done.get()));
    // The frame part is the frame's number; one that is no number names no frame.
    const auto number = frame.number();
    const auto* in = number ? v->frames.find(*number) : nullptr;
    if (in == nullptr) return std::unexpected("the frame " + frame.text() + " is gone");
    return wv::checked(in->call(&wv::FrameVtbl::ExecuteScript, widen(script).c_str(), done.get()));
  }

  void close_webview(const std::string& label) override {
    View* v = find(label);
    if (v == nullptr) return;
    // The handlers go first, while the controller still takes calls.
    v->events.remove_all();
    if (v->controller) (void)v->controller.call(&wv::ControllerVtbl::Close);
    if (v->building) {
      // Its set-up is waiting for the engine further up this thread's stack: the
      // builder lets go of the view once its wait ends, which it does now. Until
      // then nothing reaches what was just closed.
      v->closing = true;
      v->controller.reset();
      v->webview.reset();
      v->frames.clear();
      return;
    }
    forget(label);
  }

  void shutdown() override {
    link_->cut();
    for (auto& v : views_) {
      v->events.remove_all();
      if (v->controller) (void)v->controller.call(&wv::ControllerVtbl::Close);
    }
    views_.clear();
  }

 private:
  // A view whose window is closing is not found: only its builder still holds it.
  View* find(const std::string& label) {
    for (auto& v : views_)
      if (v->label == label && !v->closing) return v.get();
    return nullptr;
  }
  void forget(const std::string& label) {
    std::erase_if(views_, [&](const auto& v) { return v->label == label; });
  }

  // A new environment, tried again after a failure worth retrying.
  std::expected<ComPtr<wv::Environment>, std::string> make_environment(
      const EnvironmentOptions& options);
  // One attempt; `final` is set when no retry can help (no runtime).
  std::expected<ComPtr<wv::Environment>, std::string> environment_attempt(
      const EnvironmentOptions& options, bool& final);
  std::optional<wv::RuntimeLocation> runtime_now();
  // The view's controller, then its set-up; a controller that failed is tried again
  // from a new environment.
  std::expected<void, std::string> set_up(View& v);
  // Waits before the attempt after `attempt` failed with `error`; false when that
  // failure is final: not worth retrying, no attempt left, or nothing left to make it
  // for (the program is ending, or the view's container went).
  bool retry_after(std::size_t attempt, const std::string& error, HWND container);
  // The view's set-up, with this backend's handlers of its events.
  std::expected<void, std::string> build(View& v) {
    return wv::build(loop_, v, [this](View& view) { return add_handlers(view); });
  }
  // set_up() with the view held by its builder: when the view's window is closed
  // meanwhile, the view is let go of here, and the answer is kWindowGone.
  std::expected<void, std::string> build_held(View& v) {
    const std::string label = v.label;
    std::expected<void, std::string> built;
    bool abandoned = false;
    {
      wv::BuildToken token(v);
      built = set_up(v);
      abandoned = token.abandoned();
    }
    if (!abandoned) return built;
    forget(label);
    return std::unexpected(std::string(wv::kWindowGone));
  }
  void add_frame(View& v, wv::FrameCreatedArgs* args);
  void on_process_failed(const std::string& label, std::uint64_t generation, int kind);
  // What a view's recovery asks of this engine.
  shell::PageRecovery::Engine recovery_hooks(const std::string& label);
  void restart_browser(const std::shared_ptr<Webview2Environment>& environment);
  void restart_failed(const std::shared_ptr<Webview2Environment>& environment, WebviewOwner& host,
                      const std::string& why);
  std::expected<void, std::string> add_handlers(View& v);
  void on_request(View& v, wv::WebResourceRequestedArgs* args);
  void on_message(View& v, wv::WebMessageArgs* args, unsigned frame);
  void on_close_requested(const std::string& label);

  EventLoop& loop_;
  std::shared_ptr<LoopLink> link_;
  // Looked for from the moment the first window is shown, while it is painted and
  // OLE starts.
  mutable wv::RuntimeSearch runtime_;
  bool startup_answer_taken_ = false;
  std::vector<std::unique_ptr<View>> views_;  // a handful at most
  wv::CrashRecovery browser_restarts_;
};

std::expected<std::shared_ptr<EngineEnvironment>, std::string> Webview2Backend::create_environment(
    const EnvironmentOptions& options) {
  auto made = make_environment(options);
  if (!made) return std::unexpected(made.error());
  return std::make_shared<Webview2Environment>(std::move(*made), options);
}

// The runtime a new environment is made from. The first one comes moments after the
// start-up search and takes its answer; every later one (after the browser process
// ended, or for a retry) looks again: the runtime updates itself while the program
// runs, and the version found at start-up may have been removed since.
std::optional<wv::RuntimeLocation> Webview2Backend::runtime_now() {
  if (!startup_answer_taken_) {
    startup_answer_taken_ = true;
    return runtime_.get();
  }
  return wv::find_runtime();
}

bool Webview2Backend::retry_after(std::size_t attempt, const std::string& error, HWND container) {
  if (attempt >= wv::kCreationRetryPauses.size() || !wv::worth_retrying(error)) return false;
  log("the browser engine could not be created; trying again", error);
  (void)loop_.run_until([] { return false; },
                        EventLoop::Clock::now() + wv::kCreationRetryPauses[attempt]);
  return !loop_.quit_requested() && (container == nullptr || IsWindow(container));
}

std::expected<ComPtr<wv::Environment>, std::string> Webview2Backend::make_environment(
    const EnvironmentOptions& options) {
  for (std::size_t attempt = 0;; ++attempt) {
    bool final = false;
    auto made = environment_attempt(options, final);
    if (made || final || !retry_after(attempt, made.error(), nullptr)) return made;
  }
}

std::expected<ComPtr<wv::Environment>, std::string> Webview2Backend::environment_attempt(
    const EnvironmentOptions& options, bool& final) {
  const std::optional<wv::RuntimeLocation> runtime = runtime_now();
  if (!runtime) {
    final = true;
    return std::unexpected(wv::error_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
  auto values = wv::EnvironmentOptionValues{
      .browser_arguments = widen(options.browser_arguments),
      .language = wv::user_ui_locale(),
      .target_version = kTargetBrowserVersion,
      .browser_extensions = options.browser_extensions,
      .scroll_bar_style = wv::scroll_bar_style(options.scroll_bar_style),
  };
  auto state = std::make_shared<wv::Awaited<ComPtr<wv::Environment>>>();
  auto handler = wv::Handler<HRESULT, wv::Environment*>::make(
      wv::kEnvironmentCompleted, [state](HRESULT hr, wv::Environment* environment) {
        state->done = true;
        state->hr = hr;
        if (SUCCEEDED(hr)) state->value = ComPtr<wv::Environment>::retain(environment);
        return S_OK;
      });
  auto options_object = wv::make_environment_options(std::move(values));
  if (auto started = wv::start_environment(*runtime, widen(options.data_folder),
                                           options_object.get(), handler.get());
      !started)
    return std::unexpected(started.error());
  if (auto answered = wv::await(loop_, state); !answered) return std::unexpected(answered.error());
  if (!state->value) return std::unexpected(wv::error_text(E_POINTER));
  return std::move(state->value);
}

std::expected<void, std::string> Webview2Backend::create_webview(EngineEnvironment& environment,
                                                                 HWND container, ViewDesc desc,
                                                                 WebviewOwner& host) {
  auto view = std::make_unique<View>();
  view->label = desc.webview.label;
  view->window_label = desc.window.label;
  view->container = container;
  view->host = &host;
  // Every environment this backend is given is one it made.
  view->environment = static_cast<Webview2Environment&>(environment).shared_from_this();
  view->desc = std::move(desc);
  view->recovery =
      std::make_unique<shell::PageRecovery>(loop_, view->label, view->desc.window.title,
                                            view->desc.webview.url, recovery_hooks(view->label));
  // Known before its first document loads, so that document's requests find it.
  View& v = *views_.emplace_back(std::move(view));
  const std::string label = v.label;
  if (auto built = build_held(v); !built) {
    forget(label);
    return built;
  }
  return {};
}

// Each attempt after the first starts from a new environment, which replaces the one
// the view shares: its other views (if any) keep the engine objects they have.
std::expected<void, std::string> Webview2Backend::set_up(View& v) {
  const HWND container = v.container;
  for (std::size_t attempt = 0;; ++attempt) {
    std::expected<void, std::string> failed;
    bool final = false;
    if (attempt > 0) {
      auto made = environment_attempt(v.environment->options, final);
      if (made)
        v.environment->environment = std::move(*made);
      else
        failed = std::unexpected(made.error());
    }
    if (failed) {
      auto controller =
          wv::make_controller(loop_, v.environment->environment.get(), v.container, v.desc, v);
      if (controller) {
        v.controller = std::move(*controller);
        return build(v);
      }
      failed = std::unexpected(controller.error());
    }
    if (final || !retry_after(attempt, failed.error(), container)) return failed;
    // Closed during the pause: nothing is left to make the controller for.
    if (v.gone()) return failed;
  }
}

std::expected<void, std::string> Webview2Backend::add_handlers(View& v) {
  namespace ev = wv::event;
  const std::string label = v.label;
  const std::string window = v.window_label;
  WebviewOwner* host = v.host;
  wv::EventTokens& tokens = v.events;
  // Navigation: everything is allowed. A new page of the view may say again what the
  // last one said once.
  if (auto added = wv::listen<ev::NavigationStarting>(tokens, v.webview,
                                                      [this, label](wv::WebView*, wv::Unknown*) {
                                                        if (View* view = find(label))
                                                          view->told_body_missing = false;
                                                        return S_OK;
                                                      });
      !added)
    return added;
  if (auto added = wv::listen<ev::WebResourceRequested>(
          tokens, v.webview,
          [this, label](wv::WebView*, wv::WebResourceRequestedArgs* args) {
            if (View* view = find(label)) on_request(*view, args);
            return S_OK;
          });
      !added)
    return added;
  if (auto added =
          wv::listen<ev::WebMessageReceived>(tokens, v.webview,
                                             [this, label](wv::WebView*, wv::WebMessageArgs* args) {
                                               if (View* view = find(label))
                                                 on_message(*view, args, 0);
                                               return S_OK;
                                             });
      !added)
    return added;
  if (auto added = wv::listen<ev::WindowCloseRequested>(tokens, v.webview,
                                                        [this, label](wv::WebView*, wv::Unknown*) {
                                                          on_close_requested(label);
                                                          return S_OK;
                                                        });
      !added)
    return added;
  // Engine failures are dealt with later, outside the engine's own call.
  const std::uint64_t generation = v.generation;
  if (auto added = wv::listen<ev::ProcessFailed>(
          tokens, v.webview,
          [this, label, generation](wv::WebView*, wv::ProcessFailedArgs* raw) {
            auto args = ComPtr<wv::ProcessFailedArgs>::retain(raw);
            int kind = -1;
            (void)args.call(&wv::ProcessFailedArgsVtbl::get_ProcessFailedKind, &kind);
            (void)link_->post(
                [this, label, generation, kind] { on_process_failed(label, generation, kind); });
            return S_OK;
          });
      !added)
    return added;
  // The iframes of the page: their messages come through their own frame objects.
  if (auto added = wv::listen<ev::FrameCreated>(
          tokens, v.webview,
          [this, label, generation](wv::WebView*, wv::FrameCreatedArgs* args) {
            View* view = find(label);
            if (view && view->generation == generation) add_frame(*view, args);
            return S_OK;
          });
      !added)
    return added;
  if (auto added = wv::listen<ev::ContainsFullScreenElementChanged>(
          tokens, v.webview,
          [this, label, window, host](wv::WebView*, wv::Unknown*) {
            View* view = find(label);
            if (view == nullptr) return S_OK;
            BOOL full = FALSE;
            if (SUCCEEDED(
                    view->webview.call(&wv::WebViewVtbl::get_ContainsFullScreenElement, &full)))
              host->window_event(window, full ? WindowEventKind::FullscreenEntered
                                              : WindowEventKind::FullscreenLeft);
            return S_OK;
          });
      !added)
    return added;
  // Downloads go to the path the engine proposes, without its download panel.
  if (auto added = wv::listen<ev::DownloadStarting>(
          tokens, v.webview,
          [window, host](wv::WebView*, wv::DownloadStartingArgs* args) {
            auto a = ComPtr<wv::DownloadStartingArgs>::retain(args);
            const HRESULT hr = a.call(&wv::DownloadStartingArgsVtbl::put_Handled, TRUE);
            host->window_event(window, WindowEventKind::DownloadStarted);
            return hr;
          });
      !added)
    return added;
  auto focus = [window, host](WindowEventKind kind) {
    return [window, host, kind](wv::Controller*, wv::Unknown*) {
      host->window_event(window, kind);
      return S_OK;
    };
  };
  if (auto added = wv::listen<ev::GotFocus>(tokens, v.controller, focus(WindowEventKind::Focused));
      !added)
    return added;
  // Tab past the page's last element (Shift+Tab past its first) asks the host to
  // take focus on; with no other control in the window, it goes round into the
  // page again, to its first (last) element. Moved after the engine's own call.
  if (auto added = wv::listen<ev::MoveFocusRequested>(
          tokens, v.controller,
          [this, label](wv::Controller*, wv::MoveFocusRequestedArgs* raw) {
            auto args = ComPtr<wv::MoveFocusRequestedArgs>::retain(raw);
            int reason = wv::kMoveFocusNext;
            (void)args.call(&wv::MoveFocusRequestedArgsVtbl::get_Reason, &reason);
            if (reason != wv::kMoveFocusPrevious) reason = wv::kMoveFocusNext;
            (void)link_->post([this, label, reason] {
              if (View* view = find(label); view && view->controller)
                (void)view->controller.call(&wv::ControllerVtbl::MoveFocus, reason);
            });
            return args.call(&wv::MoveFocusRequestedArgsVtbl::put_Handled, TRUE);
          });
      !added)
    return added;
  return wv::listen<ev::LostFocus>(tokens, v.controller, focus(WindowEventKind::Blurred));
}

// Everything one request holds of the engine until its answer is set.
struct PendingRequest {
  ComPtr<wv::Environment> environment;
  ComPtr<wv::WebResourceRequestedArgs> args;
  ComPtr<wv::Deferral> deferral;
};

void answer(PendingRequest& pending, const EngineResponse& response) {
  if (wv::answer_or_fail_closed(pending.environment, pending.args, response) && pending.deferral)
    (void)pending.deferral.call(&wv::DeferralVtbl::Complete);
}

void Webview2Backend::on_request(View& v, wv::WebResourceRequestedArgs* raw) {
  auto args = ComPtr<wv::WebResourceRequestedArgs>::retain(raw);
  ComPtr<wv::WebResourceRequest> request;
  if (FAILED(args.call(&wv::WebResourceRequestedArgsVtbl::get_Request, request.put())) || !request)
    return;
  bool without_content = false;
  http::Request r = wv::request_from(request, &without_content);
  // Some runtimes give no body stream for a POST that has a body (a preflighted
  // cross-origin one, the remote page's call to the shell among them): it is read as
  // empty, and said once per page so that it is seen when it happens.
  if (without_content && r.method == "POST" && !v.told_body_missing) {
    v.told_body_missing = true;
    log("a POST came without its body (the engine gave no content stream); read as empty", r.uri);
  }

  auto pending = loop_owned(
      loop_, link_,
      new PendingRequest{.environment = v.environment->environment, .args = args, .deferral = {}});
  if (const HRESULT hr =
          args.call(&wv::WebResourceRequestedArgsVtbl::GetDeferral, pending->deferral.put());
      FAILED(hr) || !pending->deferral) {
    // Without a deferral the engine takes whatever is set when this returns: the
    // answer cannot wait for the handler, so the request fails here and now.
    log("a request could not be held for its answer", wv::error_text(hr));
    (void)wv::answer_or_fail_closed(v.environment->environment, args, wv::fallback_failure());
    return;
  }
  auto respond =
      make_responder(link_, [pending](EngineResponse response) { answer(*pending, response); });
  // One that no protocol of the webview takes is refused by the hand-over itself.
  (void)hand_to_protocol(v.desc.page.protocols, v.desc.webview.use_https_scheme, v.label,
                         std::move(r), std::move(respond));
}

void Webview2Backend::on_message(View& v, wv::WebMessageArgs* raw, unsigned frame) {
  auto args = ComPtr<wv::WebMessageArgs>::retain(raw);
  wv::TaskString source, message;
  if (FAILED(args.call(&wv::WebMessageArgsVtbl::get_Source, source.put()))) return;
  // Only strings are invocations; anything else posted is not ours to answer.
  if (FAILED(args.call(&wv::WebMessageArgsVtbl::TryGetWebMessageAsString, message.put()))) return;
  if (v.desc.page.on_message)
    v.desc.page.on_message(v.label, narrow(message.get()), narrow(source.get()),
                           FrameToken::numbered(v.generation, frame));
}

// A new iframe of the page: its messages come here with its number, as long as the
// view has the engine it was made in.
void Webview2Backend::add_frame(View& v, wv::FrameCreatedArgs* args) {
  const std::string label = v.label;
  const std::uint64_t generation = v.generation;
  v.frames.add(
      args,
      [this, label, generation]() -> wv::Frames* {
        View* view = find(label);
        return view && view->generation == generation ? &view->frames : nullptr;
      },
      [this, label](wv::WebMessageArgs* message, unsigned frame) {
        if (View* view = find(label)) on_message(*view, message, frame);
      });
}

void Webview2Backend::on_process_failed(const std::string& label, std::uint64_t generation,
                                        int kind) {
  View* v = find(label);
  if (v == nullptr || v->generation != generation) return;  // an engine already replaced
  switch (wv::after_process_failure(kind, wv::CrashRecovery::Clock::now(), v->failures,
                                    browser_restarts_)) {
    case wv::AfterFailure::RecoverPage:
      // The engine shows its error page in a fresh renderer; the iframes are gone.
      v->frames.clear();
      v->recovery->renderer_died();
      return;
    case wv::AfterFailure::ReportHang:
      log("the page is not responding", label);
      return;
    case wv::AfterFailure::RestartBrowser:
      restart_browser(v->environment);
      return;
    case wv::AfterFailure::GiveUp:
      v->host->engine_failed("the browser process keeps ending");
      return;
    case wv::AfterFailure::StillHanging:
    case wv::AfterFailure::Nothing:
      return;
  }
}

shell::PageRecovery::Engine Webview2Backend::recovery_hooks(const std::string& label) {
  // Each finds the view's webview of the engine running now; none while the
  // browser is being started again, which sends the view to its first address anyway.
  return shell::PageRecovery::Engine{
      .reload =
          [this, label] {
            if (View* v = find(label); v && v->webview)
              (void)v->webview.call(&wv::WebViewVtbl::Reload);
          },
      .navigate =
          [this, label](const std::string& url) {
            if (View* v = find(label); v && v->webview)
              (void)v->webview.call(&wv::WebViewVtbl::Navigate, widen(url).c_str());
          },
      .address = [this, label]() -> std::string {
        View* v = find(label);
        wv::TaskString source;
        if (v == nullptr || !v->webview ||
            FAILED(v->webview.call(&wv::WebViewVtbl::get_Source, source.put())))
          return {};
        return narrow(source.get());
      },
  };
}

// The browser process ended: the webviews of its profile moved to their closed state
// by themselves. The window stays; the engine is started again on the same profile
// with the same options and each webview is made again in its container and sent
// back to its first address. Not without end: a browser that keeps dying ends the
// program as any other engine failure does.
void Webview2Backend::restart_browser(const std::shared_ptr<Webview2Environment>& environment) {
  std::vector<std::string> labels;
  WebviewOwner* host = nullptr;
  for (auto& v : views_) {
    if (v->environment != environment) continue;
    labels.push_back(v->label);
    host = v->host;
  }
  if (host == nullptr) return;
  log("the browser process ended", "starting it again");
  for (const auto& label : labels) {
    View* v = find(label);
    // Gone with the browser process, which was the one to remove them.
    v->events.forget();
    if (v->controller) (void)v->controller.call(&wv::ControllerVtbl::Close);
    v->controller.reset();
    v->webview.reset();
    v->frames.clear();
    // From here on, a reply meant for a page of the old engine is dropped.
    ++v->generation;
  }
  auto made = make_environment(environment->options);
  // Closed by the user meanwhile: nothing is left to come back to.
  if (loop_.quit_requested()) return;
  if (!made) return restart_failed(environment, *host, made.error());
  environment->environment = std::move(*made);
  for (const auto& label : labels) {
    View* v = find(label);
    if (v == nullptr) continue;  // its window was closed while the engine started
    if (auto built = build_held(*v); !built) {
      // Closed while it was being made again: the others still come back.
      if (find(label) == nullptr) continue;
      if (!loop_.quit_requested()) restart_failed(environment, *host, built.error());
      return;
    }
  }
}

// The browser started again ended, or could not be made, before its webviews were
// back: that is one more end of the browser, counted in the same budget, rather
// than the end of the program at once. Started again later, outside this call.
void Webview2Backend::restart_failed(const std::shared_ptr<Webview2Environment>& environment,
                                     WebviewOwner& host, const std::string& why) {
  if (!browser_restarts_.should_recover(wv::CrashRecovery::Clock::now())) {
    host.engine_failed("the browser process keeps ending (" + why + ")");
    return;
  }
  (void)link_->post([this, environment] { restart_browser(environment); });
}

void Webview2Backend::on_close_requested(const std::string& label) {
  // Later, outside the engine's own call: the view goes, its container with it,
  // and the top-level window stays.
  (void)link_->post([this, label] {
    View* v = find(label);
    if (v == nullptr) return;
    const HWND container = v->container;
    const std::string window = v->window_label;
    WebviewOwner* host = v->host;
    close_webview(label);
    DestroyWindow(container);
    host->window_event(window, WindowEventKind::WebviewClosedByPage);
  });
}

}  // namespace

std::unique_ptr<WebviewBackend> make_webview2_backend(EventLoop& loop) {
  return std::make_unique<Webview2Backend>(loop);
}

}  // namespace qb::shell::win32
