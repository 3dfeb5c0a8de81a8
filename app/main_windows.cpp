// The Windows entry point: the operating-system half of start-up (scale
// awareness, the context thread, the window shell). The sequence itself is
// app/startup's. Arguments are ignored.
#include <windows.h>

#include "app/fatal_windows.hpp"
#include "app/platform_windows.hpp"
#include "app/startup.hpp"
#include "shell/environment.hpp"
#include "shell/win32/ole.hpp"
#include "shell/win32/webview2_backend.hpp"
#include "shell/win32/window_shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  qb::app::windows_platform::route_fatal_endings();
  // Before any window exists: windows are then sized for each monitor's scale.
  qb::app::windows_platform::set_dpi_awareness();

  // OLE, which the drop target and the browser engine need on the loop thread, is
  // started by the window shell once the first window is on the screen.

  namespace platform = qb::app::windows_platform;
  const qb::app::Platform windows{
      .run_on_context_thread = platform::run_on_context_thread,
      .engine_folder_variable = platform::kEngineFolderVariable,
      .set_env = platform::set_env,
      .executable_folder = platform::executable_folder,
      .make_engine =
          [](qb::shell::EventLoop& loop) {
            return qb::shell::win32::make_engine(loop,
                                                 qb::shell::win32::make_webview2_backend(loop));
          },
      .runtime_created = {},
      .env = qb::shell::process_env(),
      .app_data = {},  // the system's own record of it
  };
  const int code = qb::app::run(windows);
  qb::shell::win32::end_ole();
  return code;
}
