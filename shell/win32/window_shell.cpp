#include "shell/win32/window_shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/win32/drop_target.hpp"
#include "shell/win32/frame_theme.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/strings.hpp"

namespace qb::shell::win32 {

namespace {

// Calls newer than the oldest system the program starts on are looked up at run
// time; each has a fallback.
template <class F>
F user32_function(const char* name) {
  static HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

UINT window_dpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi && window) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / 96.0));
}

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT r{0, 0, width, height};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  if (!(adjust_for_dpi && adjust_for_dpi(&r, style, FALSE, ex_style, dpi)))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

namespace {

// An icon from the description's RGBA pixels: a 32-bit top-down DIB with alpha.
HICON make_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < std::size_t{icon.width} * icon.height; ++i) {
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return result;
}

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
  WINDOWPLACEMENT before_fullscreen{};  // where the window goes back to
};

class WindowShell final : public Engine, public WebviewHost {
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
    if (auto shown = show_missing_runtime_dialog(owner); !shown) {
      std::fprintf(stderr, "quillbrook: the missing-runtime dialog could not be shown: %s\n",
                   shown.error().c_str());
      std::fflush(stderr);
    }
  }

  void set_callbacks(EngineCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

  std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions& options) override {
    return backend_->create_environment(options);
  }

  std::expected<void, std::string> open_window(const WindowDesc& window) override;
  std::expected<void, CreateError> create_webview(EngineEnvironment& environment,
                                                  WebviewSpec plan) override;

  std::expected<void, std::string> navigate(const std::string& label,
                                            const std::string& url) override {
    return backend_->navigate(label, url);
  }
  std::expected<void, std::string> evaluate_script(const std::string& label,
                                                   const std::string& frame,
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

  // WebviewHost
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
  // Notifications reach the runtime as tasks of their own, never from inside a
  // window procedure the system may be running in a modal loop of its own.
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

  // Made hidden at the system's default place, then sized for the scale of the
  // monitor it landed on, then shown.
  HWND hwnd = CreateWindowExW(w->ex_style, class_name.c_str(), widen(d.title).c_str(), w->style,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                              nullptr, GetModuleHandleW(nullptr), w.get());
  if (hwnd == nullptr) {
    const std::string reason = system_message(GetLastError());
    release(*w);
    return std::unexpected(reason);
  }
  w->hwnd = hwnd;
  place(*w);

  w->icon = make_icon(d.icon);
  if (w->icon) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w->icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w->icon));
  }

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
  return {};
}

std::expected<void, CreateError> WindowShell::create_webview(EngineEnvironment& environment,
                                                             WebviewSpec plan) {
  auto window_error = [](std::string reason) {
    return std::unexpected(
        CreateError{.stage = CreateError::Stage::Window, .reason = std::move(reason)});
  };
  const std::string label = plan.window.label;
  if (windows_.find(label) == windows_.end()) {
    if (auto opened = open_window(plan.window); !opened) return window_error(opened.error());
  }
  NativeWindow& native = *windows_.at(label);
  // Closed while the engine was starting.
  if (native.destroyed) return window_error("");
  native.webview_label = plan.webview.label;
  drag_drop_[label] = plan.webview.drag_drop;
  auto made = backend_->create_webview(environment, native.container, std::move(plan), *this);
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
  int x = at.left, y = at.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  if (d.x && d.y) {
    x = to_physical(*d.x, dpi);
    y = to_physical(*d.y, dpi);
  } else if (d.center) {
    x = work.left + (work.right - work.left - outer.cx) / 2;
    y = work.top + (work.bottom - work.top - outer.cy) / 2;
  }
  int cx = outer.cx, cy = outer.cy;
  if (d.overflow_margin_width || d.overflow_margin_height) {
    const int mx = to_physical(d.overflow_margin_width.value_or(0), dpi);
    const int my = to_physical(d.overflow_margin_height.value_or(0), dpi);
    cx = std::min<int>(cx, work.right - work.left - 2 * mx);
    cy = std::min<int>(cy, work.bottom - work.top - 2 * my);
    x = std::clamp<int>(x, work.left + mx, std::max<int>(work.left + mx, work.right - mx - cx));
    y = std::clamp<int>(y, work.top + my, std::max<int>(work.top + my, work.bottom - my - cy));
  }
  SetWindowPos(w.hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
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
  apply_frame_theme(w.hwnd, d.theme, system_frame_theme());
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
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = window_dpi(w.hwnd);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE));
      if (w.desc.min_width || w.desc.min_height) {
        const SIZE min =
            outer_size(to_physical(w.desc.min_width.value_or(0), dpi),
                       to_physical(w.desc.min_height.value_or(0), dpi), style, ex_style, dpi);
        if (w.desc.min_width) info->ptMinTrackSize.x = min.cx;
        if (w.desc.min_height) info->ptMinTrackSize.y = min.cy;
      }
      if (w.desc.max_width || w.desc.max_height) {
        const SIZE max =
            outer_size(to_physical(w.desc.max_width.value_or(0), dpi),
                       to_physical(w.desc.max_height.value_or(0), dpi), style, ex_style, dpi);
        if (w.desc.max_width) info->ptMaxTrackSize.x = max.cx;
        if (w.desc.max_height) info->ptMaxTrackSize.y = max.cy;
      }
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
      const int width = LOWORD(lparam), height = HIWORD(lparam);
      if (w.container) {
        MoveWindow(w.container, 0, 0, width, height, TRUE);
        backend_->resize(w.webview_label, width, height);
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
