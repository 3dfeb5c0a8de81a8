#include "shell/win32/window_shell.hpp"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/win32/drop_target.hpp"
#include "shell/win32/frame_theme.hpp"
#include "shell/win32/geometry.hpp"
#include "shell/win32/icon.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/ole.hpp"
#include "shell/win32/strings.hpp"
#include "shell/win32/user32_function.hpp"

namespace qb::shell::win32 {

namespace {

class WindowShell;

struct NativeWindow {
  WindowShell* shell = nullptr;
  std::string label;
  std::string webview_label;
  WindowDesc desc;
  HWND hwnd = nullptr;
  HWND container = nullptr;
  HICON icon = nullptr;
  HBRUSH background = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  bool destroyed = false;
  bool has_webview = false;  // the backend's view is in the container
  bool fullscreen = false;
  bool minimized = false;
  WINDOWPLACEMENT before_fullscreen{};  // where the window goes back to
};

class WindowShell final : public Engine, public WebviewOwner {
 public:
  WindowShell(EventLoop& loop, std::unique_ptr<WebviewBackend> backend)
      : loop_(loop), backend_(std::move(backend)) {}
  ~WindowShell() override {
    for (auto& [label, w] : windows_) {
      if (!w->destroyed && w->hwnd) DestroyWindow(w->hwnd);
      release(*w);
    }
  }

  [[nodiscard]] bool available() const override { return backend_->available(); }

  void show_missing_engine_dialog() override {
    // Over the window that was waiting for its webview, which it keeps from being
    // used (or closed) until the user has read it.
    HWND owner = nullptr;
    for (const auto& [label, w] : windows_)
      if (!w->destroyed && !w->has_webview) owner = w->hwnd;
    // Its link opens through the shell, which wants COM on this thread.
    ensure_ole();
    if (auto shown = show_missing_runtime_dialog(owner); !shown) {
      std::fprintf(stderr, "quillbrook: the missing-runtime dialog could not be shown: %s\n",
                   shown.error().c_str());
      std::fflush(stderr);
    }
  }

  void set_callbacks(EngineCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

  std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override {
    ensure_ole();
    return backend_->create_environment(options);
  }

  std::expected<void, std::string> open_window(const WindowDesc& window) override;
  std::expected<void, CreateError> create_webview(EngineEnvironment& environment,
                                                  ViewDesc desc) override;

  std::expected<void, std::string> navigate(const std::string& label,
                                            const std::string& url) override {
    return backend_->navigate(label, url);
  }
  std::expected<void, std::string> evaluate_script(const std::string& label,
                                                   const FrameToken& frame,
                                                   const std::string& script) override {
    return backend_->evaluate_script(label, frame, script);
  }

  void close_window(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->destroyed) return;
    backend_->close_webview(it->second->webview_label);
    DestroyWindow(it->second->hwnd);
  }

  void shutdown() override {
    backend_->shutdown();
    for (auto& [label, w] : windows_) {
      if (!w->destroyed && w->hwnd) DestroyWindow(w->hwnd);
    }
  }

  // WebviewOwner
  void window_event(const std::string& label, WindowEventKind kind) override {
    // The window follows the page into and out of element full screen.
    if (kind == WindowEventKind::FullscreenEntered || kind == WindowEventKind::FullscreenLeft) {
      auto it = windows_.find(label);
      if (it != windows_.end() && !it->second->destroyed)
        set_fullscreen(*it->second, kind == WindowEventKind::FullscreenEntered);
    }
    raise(label, kind);
  }
  void engine_failed(const std::string& reason) override {
    loop_.post([this, reason] {
      if (callbacks_.on_engine_failed) callbacks_.on_engine_failed(reason);
    });
  }
  void children_created(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->destroyed || !drag_drop_[label]) return;
    NativeWindow& w = *it->second;
    replace_drop_targets(
        w.container, [this, label, hwnd = w.hwnd](std::vector<std::string> paths, POINT at) {
          const double scale = 96.0 / window_dpi(hwnd);
          FileDrop drop{.paths = std::move(paths), .x = at.x * scale, .y = at.y * scale};
          loop_.post([this, label, drop = std::move(drop)]() mutable {
            if (callbacks_.on_file_drop) callbacks_.on_file_drop(label, std::move(drop));
          });
        });
  }

  LRESULT handle(NativeWindow& w, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // Notifications reach the runtime as tasks of their own, once the message that
  // raised them has been handled, never from the middle of its window procedure.
  void raise(const std::string& label, WindowEventKind kind) {
    loop_.post([this, label, kind] {
      if (callbacks_.on_window_event) callbacks_.on_window_event(label, kind);
    });
  }
  static void set_fullscreen(NativeWindow& w, bool on) {
    if (on == w.fullscreen) return;
    w.fullscreen = on;
    if (on) {
      w.before_fullscreen.length = sizeof(w.before_fullscreen);
      GetWindowPlacement(w.hwnd, &w.before_fullscreen);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
      SetWindowLongPtrW(w.hwnd, GWL_STYLE,
                        static_cast<LONG_PTR>((w.style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP));
      const RECT& m = monitor.rcMonitor;
      SetWindowPos(w.hwnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return;
    }
    SetWindowLongPtrW(w.hwnd, GWL_STYLE, static_cast<LONG_PTR>(w.style));
    if (w.before_fullscreen.length != 0) SetWindowPlacement(w.hwnd, &w.before_fullscreen);
    SetWindowPos(w.hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  static void release(NativeWindow& w) {
    if (w.icon) DestroyIcon(w.icon);
    if (w.background) DeleteObject(w.background);
    w.icon = nullptr;
    w.background = nullptr;
  }
  std::expected<void, std::string> register_classes(const std::wstring& window_class);
  void place(NativeWindow& w);
  void apply_flags(NativeWindow& w);
  void show(NativeWindow& w);

  EventLoop& loop_;
  std::unique_ptr<WebviewBackend> backend_;
  EngineCallbacks callbacks_;
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  std::map<std::string, bool> drag_drop_;
  std::vector<std::wstring> registered_;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* w = static_cast<NativeWindow*>(create->lpCreateParams);
    w->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  }
  auto* w = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return w->shell->handle(*w, message, wparam, lparam);
}

LRESULT CALLBACK container_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::expected<void, std::string> WindowShell::register_classes(const std::wstring& window_class) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto register_one = [&](const std::wstring& name,
                          WNDPROC proc) -> std::expected<void, std::string> {
    for (const auto& known : registered_)
      if (known == name) return {};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected(system_message(GetLastError()));
    registered_.push_back(name);
    return {};
  };
  if (auto made = register_one(window_class, window_proc); !made) return made;
  return register_one(kContainerClass, container_proc);
}

std::expected<void, std::string> WindowShell::open_window(const WindowDesc& d) {
  if (auto known = windows_.find(d.label); known != windows_.end() && !known->second->destroyed)
    return std::unexpected("a window labelled " + d.label + " exists");
  const std::wstring class_name =
      d.window_class ? widen(*d.window_class) : std::wstring(kWindowClass);
  if (auto made = register_classes(class_name); !made) return made;

  auto w = std::make_unique<NativeWindow>();
  w->shell = this;
  w->label = d.label;
  w->desc = d;
  if (d.decorations) {
    w->style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (d.resizable) w->style |= WS_THICKFRAME;
    if (d.maximizable) w->style |= WS_MAXIMIZEBOX;
    if (d.minimizable) w->style |= WS_MINIMIZEBOX;
  } else {
    w->style = WS_POPUP | (d.resizable ? WS_THICKFRAME : 0);
    if (d.minimizable) w->style |= WS_MINIMIZEBOX;
  }
  w->style |= WS_CLIPCHILDREN;
  if (d.always_on_top) w->ex_style |= WS_EX_TOPMOST;
  if (d.skip_taskbar) w->ex_style |= WS_EX_TOOLWINDOW;
  if (!d.focusable) w->ex_style |= WS_EX_NOACTIVATE;
  // Painted in the page's background colour until the page draws: the engine's
  // own default is white, as the window class's brush is.
  if (d.background_color)
    w->background = CreateSolidBrush(
        RGB(d.background_color->red, d.background_color->green, d.background_color->blue));

  HWND owner = nullptr;
  if (d.parent) {
    auto parent = windows_.find(*d.parent);
    if (parent == windows_.end() || parent->second->destroyed)
      return std::unexpected("no window labelled " + *d.parent);
    owner = parent->second->hwnd;
  }

  // Made hidden at the system's default place and already at its size for the
  // system's scale, then placed for the scale of the monitor it landed on (mostly
  // the same, so nothing moves), then shown.
  const UINT system_dpi = window_dpi(nullptr);
  const SIZE made = outer_size(to_physical(d.width, system_dpi), to_physical(d.height, system_dpi),
                               w->style, w->ex_style, system_dpi);
  HWND hwnd = CreateWindowExW(w->ex_style, class_name.c_str(), widen(d.title).c_str(), w->style,
                              CW_USEDEFAULT, CW_USEDEFAULT, made.cx, made.cy, owner, nullptr,
                              GetModuleHandleW(nullptr), w.get());
  if (hwnd == nullptr) {
    const std::string reason = system_message(GetLastError());
    release(*w);
    return std::unexpected(reason);
  }
  w->hwnd = hwnd;
  place(*w);

  RECT client{};
  GetClientRect(hwnd, &client);
  w->container = CreateWindowExW(0, kContainerClass, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                                 client.bottom, hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w->container == nullptr) {
    const std::string reason = system_message(GetLastError());
    w->destroyed = true;
    DestroyWindow(hwnd);
    release(*w);
    return std::unexpected(reason);
  }
  apply_flags(*w);

  NativeWindow& native = *w;
  windows_[d.label] = std::move(w);
  show(native);
  // Painted now, before the engine's start keeps the thread busy.
  if (IsWindowVisible(native.hwnd)) UpdateWindow(native.hwnd);
  backend_->window_shown();
  // The icon after the window is on the screen: under Wine making it and handing it to
  // the display took about 5 ms, which held the window back; on Windows the caption
  // and the taskbar take it as soon as it is set.
  native.icon = make_icon(d.icon);
  if (native.icon) {
    SendMessageW(native.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(native.icon));
    SendMessageW(native.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(native.icon));
  }
  // Only now: the window does not need OLE, and starting it took time before the
  // window was on the screen. The engine and the drop target come after this.
  ensure_ole();
  return {};
}

std::expected<void, CreateError> WindowShell::create_webview(EngineEnvironment& environment,
                                                             ViewDesc desc) {
  auto window_error = [](std::string reason) {
    return std::unexpected(
        CreateError{.stage = CreateError::Stage::Window, .reason = std::move(reason)});
  };
  const std::string label = desc.window.label;
  if (windows_.find(label) == windows_.end()) {
    if (auto opened = open_window(desc.window); !opened) return window_error(opened.error());
  }
  NativeWindow& native = *windows_.at(label);
  // Closed while the engine was starting.
  if (native.destroyed) return window_error("");
  native.webview_label = desc.webview.label;
  drag_drop_[label] = desc.webview.drag_drop;
  NativeWindow* const made_in = &native;
  auto made = backend_->create_webview(environment, native.container, std::move(desc), *this);
  // The set-up waits for the engine with the loop running, and the window may be
  // closed (and even its label taken again) meanwhile.
  auto now = windows_.find(label);
  const bool same = now != windows_.end() && now->second.get() == made_in;
  if (!made && (!same || made_in->destroyed)) {
    // Closed by the user while the engine set the webview up: nothing failed. The
    // runtime hears of it now, not only from the notification already on its way,
    // so that it takes this for the close it is.
    if (same && callbacks_.on_window_event)
      callbacks_.on_window_event(label, WindowEventKind::Destroyed);
    return window_error("");
  }
  if (!made) {
    native.destroyed = true;
    DestroyWindow(native.hwnd);
    release(native);
    windows_.erase(label);
    return std::unexpected(
        CreateError{.stage = CreateError::Stage::Webview, .reason = made.error()});
  }
  native.has_webview = true;
  // Shown in an active window: typing goes to the page at once, without a click.
  if (native.desc.focus && GetActiveWindow() == native.hwnd) backend_->focus(native.webview_label);
  return {};
}

void WindowShell::place(NativeWindow& w) {
  const WindowDesc& d = w.desc;
  const UINT dpi = window_dpi(w.hwnd);
  const SIZE outer =
      outer_size(to_physical(d.width, dpi), to_physical(d.height, dpi), w.style, w.ex_style, dpi);
  RECT at{};
  GetWindowRect(w.hwnd, &at);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const Bounds b = window_bounds(d, dpi, outer, POINT{at.left, at.top}, monitor.rcWork);
  if (b.x == at.left && b.y == at.top && b.width == at.right - at.left &&
      b.height == at.bottom - at.top)
    return;
  SetWindowPos(w.hwnd, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowShell::apply_flags(NativeWindow& w) {
  const WindowDesc& d = w.desc;
  if (!d.closable) EnableMenuItem(GetSystemMenu(w.hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (d.content_protected) {
    using SetAffinityFn = BOOL(WINAPI*)(HWND, DWORD);
    if (auto set_affinity = user32_function<SetAffinityFn>("SetWindowDisplayAffinity")) {
      // WDA_EXCLUDEFROMCAPTURE from Windows 10 2004 on, WDA_MONITOR before.
      if (!set_affinity(w.hwnd, 0x11)) set_affinity(w.hwnd, 0x01);
    }
  }
  // Absent, the frame follows the user's app theme (and keeps following it).
  apply_frame_theme(w.hwnd, d.theme, system_frame_theme(), FrameAge::JustMade);
  if (d.always_on_bottom)
    SetWindowPos(w.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void WindowShell::show(NativeWindow& w) {
  const WindowDesc& d = w.desc;
  if (d.fullscreen) set_fullscreen(w, true);
  if (!d.visible) return;
  int command = d.focus ? SW_SHOW : SW_SHOWNOACTIVATE;
  if (d.maximized && !d.fullscreen) command = d.focus ? SW_SHOWMAXIMIZED : SW_MAXIMIZE;
  ShowWindow(w.hwnd, command);
  if (d.focus && d.focusable) SetForegroundWindow(w.hwnd);
}

LRESULT WindowShell::handle(NativeWindow& w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The limits are for the client area, in logical pixels at the window's
      // current scale; the system wants the outer size that gives them.
      apply_size_limits(w.desc, window_dpi(w.hwnd),
                        static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE)),
                        static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE)),
                        *reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: take the size the system suggests,
      // which keeps the logical size; the limits follow through WM_GETMINMAXINFO.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(w.hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      // Minimised, the page is hidden from the engine (which throttles it) and
      // keeps its size: it would see a viewport of 0 x 0 otherwise.
      if (wparam == SIZE_MINIMIZED) {
        w.minimized = true;
        if (w.container) backend_->set_visible(w.webview_label, false);
        return 0;
      }
      const int width = LOWORD(lparam), height = HIWORD(lparam);
      if (w.container) {
        MoveWindow(w.container, 0, 0, width, height, TRUE);
        backend_->resize(w.webview_label, width, height);
      }
      if (w.minimized && (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)) {
        w.minimized = false;
        if (w.container) backend_->set_visible(w.webview_label, true);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      if (w.desc.always_on_bottom)
        reinterpret_cast<WINDOWPOS*>(lparam)->hwndInsertAfter = HWND_BOTTOM;
      break;
    case WM_ERASEBKGND:
      if (w.background) {
        RECT r{};
        GetClientRect(w.hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wparam), &r, w.background);
        return 1;
      }
      break;
    case WM_ACTIVATE:
      raise(w.label,
            LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Blurred : WindowEventKind::Focused);
      // Back from Alt+Tab or a click on the frame: the keyboard goes to the page,
      // not to the frame, which takes no key.
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && w.has_webview) {
        backend_->focus(w.webview_label);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (w.has_webview) {
        backend_->focus(w.webview_label);
        return 0;
      }
      break;
    case WM_MOVE:
      if (w.has_webview) backend_->parent_moved(w.webview_label);
      break;
    case WM_SETTINGCHANGE:
      if (!w.desc.theme && is_colour_setting_change(lparam))
        apply_frame_theme(w.hwnd, std::nullopt, system_frame_theme());
      break;
    case WM_CLOSE:
      // The close button, Alt+F4 and WM_CLOSE from outside: the runtime decides,
      // and closes the window through close_window().
      if (w.desc.closable) raise(w.label, WindowEventKind::CloseRequested);
      return 0;
    case WM_DESTROY:
      w.destroyed = true;
      raise(w.label, WindowEventKind::Destroyed);
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, 0);
      release(w);
      break;
    default:
      break;
  }
  return DefWindowProcW(w.hwnd, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<Engine> make_engine(EventLoop& loop, std::unique_ptr<WebviewBackend> backend) {
  return std::make_unique<WindowShell>(loop, std::move(backend));
}

}  // namespace qb::shell::win32
