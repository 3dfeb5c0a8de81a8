#pragma once
// The dialog that tells the user the WebView2 runtime is missing.
#include <windows.h>

#include <expected>
#include <string>

namespace qb::shell::win32 {

// Shows the modal task dialog (title "Error", error icon, one OK button, a link to
// the runtime's download page that opens in the default browser) and returns once
// the user has closed it. Fails with the system's message when the dialog cannot
// be shown (no common controls version 6 in the process, for one). Modal to `owner`
// when one is given (the window that was waiting for its webview), so that window
// cannot be closed past the dialog.
[[nodiscard]] std::expected<void, std::string> show_missing_runtime_dialog(HWND owner = nullptr);

}  // namespace qb::shell::win32
