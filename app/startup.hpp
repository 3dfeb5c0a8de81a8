#pragma once
// The start-up sequence, kept in one function because its order is what makes it
// work: the invoke key exists before any page script is filled with it, a fixed
// engine folder is named before the runtime looks for an engine, the bridge's
// objects before a window can send to it, and the windows are made from the loop's
// first task because making one waits on the engine through the running loop.
// Engine-independent, so that the same order holds on both systems and is tested
// once; the entry point supplies what needs the operating system.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/engine.hpp"
#include "shell/environment.hpp"
#include "shell/event_loop.hpp"
#include "shell/runtime.hpp"

namespace qb::app {

// The thread that builds the application context. Building it decompresses and
// checks the compiled-in data, which needs more stack than a main thread is sure to
// have, so it gets a thread of its own; the name is what a debugger or a crash
// report shows for it. Linux keeps only the first 15 bytes of a thread's name.
inline constexpr std::string_view kContextThreadName = "generated kavri context creation";
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailed = "error while running Quillbrook";
inline constexpr std::string_view kSetupFailed = "Failed to setup app: ";

struct Platform {
  // Runs `work` on a new thread with the name and stack above and waits for it;
  // false when no such thread can be started.
  std::function<bool(const std::function<void()>& work)> run_on_context_thread;
  // The process variable through which the engine's own library finds a fixed engine
  // folder, and how it is set (the system's error text on failure). An empty name: the
  // engine has no such folder, and a fixed-runtime configuration sets nothing.
  std::string engine_folder_variable;
  std::function<std::expected<void, std::string>(const std::string& name, const std::string& value)>
      set_env;
  std::function<std::string()> executable_folder;  // UTF-8
  shell::Runtime::EngineFactory make_engine;
  // Called once the runtime exists and before the loop runs: the last moment to hook
  // up what may end the loop from outside (signals), with nothing lost before it.
  std::function<void(shell::Runtime& runtime)> runtime_created;
  shell::EnvLookup env;
  // The user's local application-data folder; empty: the system's own record of it.
  shell::FolderLookup app_data;
};

// Runs the whole program and returns its exit code. Fatal failures do not return.
int run(const Platform& platform);

}  // namespace qb::app
