#pragma once
// The Windows shell's fixed texts, word for word, in one place.
#include <string_view>

namespace qb::shell::win32 {

// The missing-runtime dialog. The empty lines are part of the content.
inline constexpr std::wstring_view kMissingRuntimeTitle = L"Error";
inline constexpr std::wstring_view kWebview2DownloadUrl =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::wstring_view kMissingRuntimeContent =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Make sure it is installed or download it from "
    L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    L"\n"
    L"You may have it installed on another user account, but it is not available for this one.";

}  // namespace qb::shell::win32
