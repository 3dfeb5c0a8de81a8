#pragma once
// Creating the engine's environment and controller again after a failure. A start
// right after another copy of the program closed (the installer closes the running
// copy before it starts the new one) can meet a profile whose browser is still
// ending; a moment later the same creation succeeds. So a failed creation is tried
// a few times, a short pause apart, each time from a new environment, before its
// failure is final.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace qb::webview2 {

// The pauses before the second, third and fourth attempt; the fourth failure is final.
inline constexpr std::array<std::chrono::milliseconds, 3> kCreationRetryPauses{
    std::chrono::milliseconds(250), std::chrono::milliseconds(500),
    std::chrono::milliseconds(1000)};

// Whether a creation that failed with this error text (as error_text writes it) may
// succeed when tried again: any failure the engine reported with its code, except
//  - ERROR_INVALID_STATE: another running copy uses the profile with other options,
//    which no retry changes;
//  - E_ABORT: the window the controller was for went away.
// A text without a code (the engine did not answer, no runtime library) is final.
[[nodiscard]] bool worth_retrying(std::string_view error);

}  // namespace qb::webview2
