// The Windows window shell driven for real under Wine, with a webview backend that
// makes nothing. The check scripts run it and read what it prints.
//
//   qb_win32_shell_probe check   makes the configured main window, measures and
//                                pokes it, closes it with the close button's
//                                message; prints "key: value" lines
//   qb_win32_shell_probe wait    the program's own start-up with this backend; runs
//                                until the window is closed from outside (Alt+F4)
#include <windows.h>
// After windows.h, which it needs:
#include <ole2.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/context.hpp"
#include "app/platform_windows.hpp"
#include "app/record_to_desc.hpp"
#include "app/startup.hpp"
#include "shell/runtime.hpp"
#include "shell/win32/geometry.hpp"
#include "shell/win32/strings.hpp"
#include "shell/win32/window_shell.hpp"
#include "shell/window.hpp"

namespace {

namespace win32 = qb::shell::win32;

// Available, makes nothing, and keeps the host so the probe can speak as the page.
class ProbeBackend final : public win32::WebviewBackend {
 public:
  // Stays null until the shell calls create_webview; the probe only stores it there.
  win32::WebviewOwner* host = nullptr;
  // The window the shell asked the view to be made in; check() compares its client size with the
  // main window's after growing it.
  HWND container = nullptr;
  // Always true, and every create call below succeeds, so nothing on the engine side can make the
  // shell's path fail.
  [[nodiscard]] bool available() const override { return true; }
  std::expected<std::shared_ptr<qb::shell::EngineEnvironment>, std::string> create_environment(
      const qb::shell::EnvironmentOptions&) override {
    // A default-built environment that holds nothing; the shared_ptr goes back to the caller.
    return std::make_shared<qb::shell::EngineEnvironment>();
  }
  std::expected<void, std::string> create_webview(qb::shell::EngineEnvironment&, HWND into,
                                                  qb::shell::ViewDesc,
                                                  win32::WebviewOwner& h) override {
    // Both are kept as given; the owner is held by pointer, so it must outlive this backend's use
    // of it.
    host = &h;
    container = into;
    return {};
  }
  // The remaining calls do nothing, so what check() measures comes from the shell's own windows
  // alone.
  void resize(const std::string&, int, int) override {}
  void focus(const std::string&) override {}
  void parent_moved(const std::string&) override {}
  std::expected<void, std::string> navigate(const std::string&, const std::string&) override {
    return {};
  }
  std::expected<void, std::string> evaluate_script(const std::string&, const qb::shell::FrameToken&,
                                                   const std::string&) override {
    return {};
  }
  void close_webview(const std::string&) override {}
  void shutdown() override {}
};

// Profiles go to a folder of the probe's own, never the user's.
qb::shell::FolderLookup probe_app_data() {
  // The process id in the name keeps two probes running at once apart, e.g. pid 1234 gives
  // "qb-probe-1234" under the temp directory; the folder is not created here.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qb-probe-" + std::to_string(GetCurrentProcessId()));
  // The path is captured by value, so the lookup stays valid after this function returns.
  return [folder]() -> std::expected<std::string, std::string> { return folder.string(); };
}

SIZE client_size(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  // A client rectangle always starts at 0,0, so right and bottom are the width and height.
  return SIZE{r.right, r.bottom};
}

void report(const char* key, SIZE size) {
  // Prints one "key: value" line, e.g. "client: 1200x800".
  std::printf("%s: %ldx%ld\n", key, size.cx, size.cy);
}

int check() {
  // Set inside the engine factory; the engine owns the object through the unique_ptr, and this raw
  // pointer is only read inside the ready handler.
  ProbeBackend* backend = nullptr;
  auto created = qb::shell::Runtime::create(
      [&](qb::shell::EventLoop& loop)
          -> std::expected<std::unique_ptr<qb::shell::Engine>, std::string> {
        auto made = std::make_unique<ProbeBackend>();
        backend = made.get();
        return win32::make_engine(loop, std::move(made));
      });
  if (!created) {
    std::printf("error: %s\n", created.error().c_str());
    // 3 marks a failure while setting up or showing the window; wmain uses 2 for bad arguments and
    // 4 for OLE.
    return 3;
  }
  qb::shell::Runtime& runtime = **created;
  const auto context = qb::app::build_context();
  const auto& record = context->config().windows.front();
  // Started inside the ready handler and joined only after run() returns, so it outlives the
  // handler's scope.
  std::thread caller;

  runtime.on_run_event([&](const qb::shell::RunEvent& event) {
    // Only the ready event matters; every other run event is ignored.
    if (!std::holds_alternative<qb::shell::RunReady>(event)) return;
    const qb::shell::WindowDeps deps{.identifier = context->config().identifier,
                                     .env = qb::shell::process_env(),
                                     .app_data = probe_app_data(),
                                     .page_side = {}};
    auto made = qb::shell::create_window(
        runtime, qb::app::window_desc(record, context->default_window_icon()),
        qb::app::webview_desc(record), deps);
    if (!made) {
      std::printf("error: %s\n", made.error().text.c_str());
      runtime.request_exit(3);
      return;
    }
    // Found by the shell's class and a fixed title, so a configured title other than that one ends
    // the check with exit code 3.
    HWND hwnd = FindWindowW(win32::kWindowClass, L"Quillbrook");
    if (!hwnd) {
      std::printf("error: no window of the shell's class titled Quillbrook\n");
      runtime.request_exit(3);
      return;
    }
    std::printf("dpi: %u\n", win32::window_dpi(hwnd));
    std::printf("screen: %dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    report("client", client_size(hwnd));

    // Asked to shrink far below the minimum, the window keeps the minimum.
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    report("client-after-shrink", client_size(hwnd));
    // Grown, the container follows.
    SetWindowPos(hwnd, nullptr, 0, 0, 1500, 1100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read after the grow, so both sizes reflect the 1500x1100 request.
    const SIZE client = client_size(hwnd), container = client_size(backend->container);
    std::printf("container-fills-client: %s\n",
                client.cx == container.cx && client.cy == container.cy ? "yes" : "no");

    // A nonzero HICON means the shell set that icon on the window.
    const bool big = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0;
    const bool small = SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0;
    std::printf("icons: %s %s\n", big ? "big" : "-", small ? "small" : "-");
    wchar_t class_name[64] = {};
    // Class names longer than the 64-character buffer come back truncated.
    GetClassNameW(hwnd, class_name, 64);
    std::printf("class: %s\n", win32::narrow(class_name).c_str());

    // Another thread asks the loop for something and gets its answer, then presses
    // the close button.
    caller = std::thread([&runtime, hwnd] {
      // call() runs the lambda on the loop and waits; the reply is "on the loop thread" only if it
      // arrived and the lambda saw itself there.
      auto reply = runtime.loop().call([&runtime] { return runtime.loop().on_loop_thread(); });
      std::printf("cross-thread-reply: %s\n", reply && *reply ? "on the loop thread" : "missing");
      // Flushed before the close is posted, so this line is out before the loop winds down.
      std::fflush(stdout);
      // The same message the close button sends; once the shell closes the window, run() returns.
      PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
  });
  const int code = runtime.run();
  // Joined before printing, so the cross-thread line comes first, and a joinable std::thread is
  // never destroyed.
  caller.join();
  // A null title matches any window of the shell's class, not only the main one.
  std::printf("window-after-close: %s\n",
              FindWindowW(win32::kWindowClass, nullptr) ? "still there" : "gone");

  std::thread late([&runtime] {
    // Asked after run() has returned; the error text is printed when the loop does not answer.
    auto reply = runtime.loop().call([] { return 1; });
    std::printf("call-after-end: %s\n", reply ? "answered" : reply.error().c_str());
  });
  late.join();
  std::printf("exit-code: %d\n", code);
  return code;
}

int wait_for_close() {
  namespace platform = qb::app::windows_platform;
  // The program's own Windows start-up, except that the engine makes nothing and profiles go to
  // the probe's temp folder.
  const qb::app::Platform probe{
      .run_on_context_thread = platform::run_on_context_thread,
      .engine_folder_variable = platform::kEngineFolderVariable,
      .set_env = platform::set_env,
      .executable_folder = platform::executable_folder,
      .make_engine =
          [](qb::shell::EventLoop& loop) {
            return win32::make_engine(loop, std::make_unique<ProbeBackend>());
          },
      .runtime_created = {},
      .env = qb::shell::process_env(),
      .app_data = probe_app_data(),
  };
  // Blocks until the window is closed from outside.
  return qb::app::run(probe);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Set before any window exists, so the sizes measured in check() are in the DPI mode the program
  // uses.
  qb::app::windows_platform::set_dpi_awareness();
  // OLE is set up on this thread before either mode runs and torn down after it.
  if (FAILED(OleInitialize(nullptr))) return 4;
  // Stays 2 when the argument is missing or matches neither mode.
  int code = 2;
  if (argc == 2 && std::wstring(argv[1]) == L"check") code = check();
  if (argc == 2 && std::wstring(argv[1]) == L"wait") code = wait_for_close();
  // Flushed so the check script reads every line before the process exits.
  std::fflush(stdout);
  OleUninitialize();
  return code;
}
