/* The floor of the window benchmark: the least a Windows program does to show a
 * window. It registers a class, creates a window and shows it, with the class,
 * title, style and client size of the program's main window (so the same watcher
 * finds both, and the display draws as much for both), then runs its message loop
 * until it is ended.
 *
 * On entry it notes the time in the file named by QB_BENCH_STAMP, as the stand-in
 * runtime does when the program asks it for an environment: microseconds since 1970
 * from the system's precise clock. What Wine takes to start any process is then
 * known, and what the program does before its environment call can be told apart
 * from it. */
#include <windows.h>

#include "bench/windows/time_stamp.h"

static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)previous;
  (void)command_line;
  (void)show;
  write_time_stamp("QB_BENCH_STAMP");
  WNDCLASSEXW wc = {0};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = L"QuillbrookWindow";
  if (!RegisterClassExW(&wc)) return 1;
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT r = {0, 0, 1280, 820};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd =
      CreateWindowExW(0, wc.lpszClassName, L"Quillbrook", style, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, NULL, NULL, instance, NULL);
  if (hwnd == NULL) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
