#include "shell/win32/missing_runtime_dialog.hpp"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "shell/win32/strings.hpp"
#include "shell/win32/texts.hpp"

namespace qb::shell::win32 {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // The link is the one fixed address of the content; open it as the user's
    // default browser does.
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

std::expected<void, std::string> show_missing_runtime_dialog(HWND owner) {
  // TaskDialogIndirect is only in version 6 of the common controls, which the
  // executable's manifest selects; looking it up keeps programs without that
  // manifest loadable.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (comctl == nullptr) return std::unexpected(system_message(GetLastError()));
  auto task_dialog = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")));
  if (task_dialog == nullptr) return std::unexpected(system_message(GetLastError()));

  const std::wstring title(kMissingRuntimeTitle);
  const std::wstring content(kMissingRuntimeContent);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = on_dialog_event;
  int button = 0;
  const HRESULT hr = task_dialog(&config, &button, nullptr, nullptr);
  if (FAILED(hr)) return std::unexpected(system_message(static_cast<unsigned long>(hr)));
  return {};
}

}  // namespace qb::shell::win32
