#pragma once
// Engine calls whose answer comes later, through the thread's message queue, as the
// runtime answers its completion handlers: the loop runs while the caller waits, so
// window messages and the engine's own callbacks keep flowing.
#include <windows.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "shell/event_loop.hpp"
#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

// How long start-up waits for the engine before giving up on it.
inline constexpr auto kEngineAnswerTime = std::chrono::minutes(2);
inline constexpr const char* kNoAnswer = "the browser engine did not answer";
inline constexpr const char* kWindowGone = "the window was closed";

// One engine call whose answer comes later through the message queue.
template <class T>
struct Awaited {
  bool done = false;
  HRESULT hr = E_PENDING;
  T value{};
};

// Waits, with the loop running, for the answer; the call's error when it failed.
template <class T>
[[nodiscard]] std::expected<void, std::string> await(shell::EventLoop& loop,
                                                     const std::shared_ptr<Awaited<T>>& state) {
  if (!loop.run_until([&] { return state->done; },
                      shell::EventLoop::Clock::now() + kEngineAnswerTime))
    return std::unexpected(std::string(kNoAnswer));
  return checked(state->hr);
}

// The same for a step of a webview's set-up: the wait also ends, with kWindowGone,
// as soon as `gone` holds (its window was closed meanwhile), whether or not the
// engine ever answers.
template <class T, class Gone>
[[nodiscard]] std::expected<void, std::string> await(shell::EventLoop& loop,
                                                     const std::shared_ptr<Awaited<T>>& state,
                                                     const Gone& gone) {
  if (!loop.run_until([&] { return state->done || gone(); },
                      shell::EventLoop::Clock::now() + kEngineAnswerTime))
    return std::unexpected(std::string(gone() ? kWindowGone : kNoAnswer));
  if (gone()) return std::unexpected(std::string(kWindowGone));
  return checked(state->hr);
}

}  // namespace qb::webview2
