#include "shell/runtime.hpp"

#include <cstdio>

namespace qb::shell {

namespace {
RunWindowEvent happening(const std::string& label, WindowEventKind kind) {
  return RunWindowEvent{.label = label, .kind = kind, .drop = {}};
}
}  // namespace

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
            self->events_.emit(RunWindowEvent{
                .label = label, .kind = WindowEventKind::FilesDropped, .drop = std::move(drop)});
          },
      .on_engine_failed = [self](const std::string& reason) { self->engine_failed(reason); },
      .on_another_start = [self] { self->starts_.arrived(); },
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

int Runtime::run() {
  // Ready is the loop's first task, so it comes before anything else is handled.
  loop_.post([this] { events_.emit(RunReady{}); });
  loop_.run();

  events_.emit(RunExit{});
  registry_.release();
  engine_->shutdown();
  // From here on, posts from other threads fail with the closed error.
  loop_.close();
  return exit_code_;
}

void Runtime::request_close(const std::string& window_label) {
  if (!registry_.window(window_label)) return;
  events_.emit(happening(window_label, WindowEventKind::CloseRequested));
  engine_->close_window(window_label);
}

void Runtime::request_close_all() {
  starts_.mark_closing_all();
  for (const auto& label : registry_.window_labels()) request_close(label);
}

void Runtime::request_exit(std::optional<int> code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code.value_or(0);
  events_.emit(RunExitRequested{code});
  loop_.quit();
}

void Runtime::engine_failed(const std::string& reason) {
  std::fprintf(stderr, "quillbrook: the browser engine failed: %s\n", reason.c_str());
  std::fflush(stderr);
  registry_.forget_all();
  // The one place an exit already under way loses its code: a failure ends with 1.
  exiting_ = false;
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
    case WindowEventKind::Blurred:
      if (!registry_.note_focus(label, kind == WindowEventKind::Focused)) return;
      break;
    case WindowEventKind::WebviewClosedByPage:
      // The view goes; the top-level window stays until the user closes it.
      registry_.forget_webview_of(label);
      break;
    default:
      break;
  }
  events_.emit(happening(label, kind));
}

void Runtime::destroy_window(const std::string& label) {
  const auto left = registry_.forget_window(label);
  if (!left) return;
  events_.emit(happening(label, WindowEventKind::Destroyed));
  // With no window left the loop is told to end, without a code of its own;
  // nothing here prevents it.
  if (*left == 0) request_exit(std::nullopt);
}

}  // namespace qb::shell
