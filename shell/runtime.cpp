#include "shell/runtime.hpp"

#include <algorithm>
#include <cstdio>

#include "base/path.hpp"

namespace qb::shell {

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create(
    const EngineFactory& make_engine) {
  std::unique_ptr<Runtime> rt(new Runtime());
  auto engine = make_engine(rt->loop_);
  if (!engine) return std::unexpected(engine.error());
  rt->engine_ = std::move(*engine);
  Runtime* self = rt.get();
  rt->engine_->set_callbacks(EngineCallbacks{
      .on_window_event = [self](const std::string& label,
                                WindowEventKind kind) { self->on_window_event(label, kind); },
      .on_file_drop =
          [self](const std::string& label, FileDrop drop) {
            // Reported inside the shell only: no page can listen for it.
            RunEvent e = RunEvent::window(label, WindowEventKind::FilesDropped);
            e.drop = std::move(drop);
            self->emit(e);
          },
      .on_engine_failed = [self](const std::string& reason) { self->engine_failed(reason); },
      .on_another_start =
          [self] {
            // The program is closing: a start handed over now has nothing to open in.
            if (self->closing_all_) return;
            if (!self->setup_done_) {
              ++self->waiting_starts_;
            } else if (self->another_start_) {
              self->another_start_();
            }
          },
      .on_handed_over =
          [self] {
            std::fprintf(stderr,
                         "quillbrook: already running with this profile; the window opens there\n");
            std::fflush(stderr);
            self->request_exit(0);
          },
  });
  return rt;
}

Runtime::~Runtime() {
  loop_.close();
}

bool Runtime::label_taken(const std::string& label) const {
  std::lock_guard g(mutex_);
  return windows_.contains(label) || webviews_.contains(label);
}

void Runtime::add_window(WindowEntry window) {
  std::lock_guard g(mutex_);
  std::string label = window.label;
  windows_.insert_or_assign(std::move(label), std::move(window));
}

void Runtime::add_webview(WebviewEntry webview) {
  std::lock_guard g(mutex_);
  std::string label = webview.label;
  webviews_.insert_or_assign(std::move(label), std::move(webview));
}

std::optional<WindowEntry> Runtime::window(const std::string& label) const {
  std::lock_guard g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<WebviewEntry> Runtime::webview(const std::string& label) const {
  std::lock_guard g(mutex_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}

bool Runtime::has_webview(const std::string& label) const {
  std::lock_guard g(mutex_);
  return webviews_.contains(label);
}

std::vector<std::string> Runtime::window_labels() const {
  std::lock_guard g(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

void Runtime::forget_window(const std::string& label) {
  std::lock_guard g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  webviews_.erase(it->second.webview_label);
  windows_.erase(it);
}

std::shared_ptr<BrowserDataContext> Runtime::data_context(const std::string& folder) {
  std::lock_guard g(mutex_);
  auto& slot = contexts_[path::comparable(folder)];
  if (!slot) {
    slot = std::make_shared<BrowserDataContext>();
    slot->folder = folder;
  }
  return slot;
}

bool Runtime::record_protocol(BrowserDataContext& context, const std::string& scheme) {
  std::lock_guard g(mutex_);
  auto& list = context.protocols;
  if (std::find(list.begin(), list.end(), scheme) != list.end()) return false;
  list.push_back(scheme);
  return true;
}

void Runtime::mark_setup_done() {
  if (setup_done_) return;
  setup_done_ = true;
  for (; waiting_starts_ > 0; --waiting_starts_) {
    if (another_start_) another_start_();
  }
}

void Runtime::on_run_event(RunEventHandler handler) {
  handlers_.push_back(std::move(handler));
}

void Runtime::emit(const RunEvent& event) {
  for (auto& h : handlers_) h(event);
}

int Runtime::run() {
  // Ready is the loop's first task, so it comes before anything else is handled.
  loop_.post([this] { emit(RunEvent::ready()); });
  loop_.run();

  emit(RunEvent::exit());
  {
    std::lock_guard g(mutex_);
    webviews_.clear();
    windows_.clear();
    for (auto& [_, context] : contexts_) context->environment.reset();
  }
  engine_->shutdown();
  // From here on, posts from other threads fail with the closed error.
  loop_.close();
  return exit_code_;
}

void Runtime::request_close(const std::string& window_label) {
  if (!window(window_label)) return;
  emit(RunEvent::window(window_label, WindowEventKind::CloseRequested));
  // Nothing in this program holds a close back: every request closes the window.
  engine_->close_window(window_label);
}

void Runtime::request_close_all() {
  closing_all_ = true;
  waiting_starts_ = 0;
  for (const auto& label : window_labels()) request_close(label);
}

void Runtime::request_exit(std::optional<int> code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code.value_or(0);
  emit(RunEvent::exit_requested(code));
  loop_.quit();
}

void Runtime::engine_failed(const std::string& reason) {
  std::fprintf(stderr, "quillbrook: the browser engine failed: %s\n", reason.c_str());
  std::fflush(stderr);
  {
    std::lock_guard g(mutex_);
    webviews_.clear();
    windows_.clear();
  }
  exiting_ = false;  // a failure overrides an exit already on its way
  request_exit(1);
}

void Runtime::on_window_event(const std::string& label, WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::CloseRequested:
      request_close(label);
      return;
    case WindowEventKind::Destroyed:
      destroy_window(label);
      return;
    case WindowEventKind::Focused:
    case WindowEventKind::Blurred: {
      const bool focused = kind == WindowEventKind::Focused;
      std::lock_guard g(mutex_);
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        if (it->second.focused == focused) return;
        it->second.focused = focused;
      }
      break;
    }
    case WindowEventKind::WebviewClosedByPage: {
      // The view goes; the top-level window stays until the user closes it.
      std::lock_guard g(mutex_);
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        webviews_.erase(it->second.webview_label);
        it->second.webview_label.clear();
      }
      break;
    }
    default:
      break;
  }
  emit(RunEvent::window(label, kind));
}

void Runtime::destroy_window(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard g(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    webviews_.erase(it->second.webview_label);
    windows_.erase(it);
    none_left = windows_.empty();
  }
  emit(RunEvent::window(label, WindowEventKind::Destroyed));
  // With no window left the loop is told to end, without a code of its own;
  // nothing here prevents it.
  if (none_left) request_exit(std::nullopt);
}

}  // namespace qb::shell
