#pragma once
// The operating-system half of start-up on Linux.
#include <filesystem>
#include <functional>

namespace qb::app::linux_platform {

// Runs `work` on a new thread named after the context thread (the kernel keeps 15
// bytes: "generated kavri") with an 8 MiB stack, and waits for it. False when the
// thread cannot be started.
bool run_on_context_thread(const std::function<void()>& work);

// The folder of the running executable.
std::string executable_folder();

}  // namespace qb::app::linux_platform
