#pragma once
// The operating-system half of start-up on Windows.
#include <expected>
#include <functional>
#include <string>

namespace qb::app::windows_platform {

// Runs `work` on a new thread named "generated kavri context creation" (where the
// system can name threads) with an 8 MiB stack, and waits for it. False when the
// thread cannot be started.
bool run_on_context_thread(const std::function<void()>& work);

// The variable through which the engine's loader finds a fixed-runtime engine folder.
inline constexpr const char* kEngineFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The folder of the running executable.
std::string executable_folder();  // UTF-8

// Sets a variable of this process's environment; the system's message on failure.
[[nodiscard]] std::expected<void, std::string> set_env(const std::string& name,
                                                       const std::string& value);

// Makes the process aware of each monitor's scale, with the best call this system
// has (looked up at run time: per-monitor v2 on Windows 10 1703 and later, then
// per-monitor, then system-wide). Must run before the first window is made.
enum class DpiAwareness { PerMonitorV2, PerMonitor, System, None };
DpiAwareness set_dpi_awareness();

}  // namespace qb::app::windows_platform
