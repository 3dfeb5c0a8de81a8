/*
 * Linux start-up helpers: one runs the context-building work on a named thread with a large stack
 * and waits for it, the other finds the executable's folder.
 */
#include "app/platform_linux.hpp"

#include <pthread.h>

#include <string>

#include "app/startup.hpp"

namespace qb::app::linux_platform {

bool run_on_context_thread(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // A failed stack-size setting is kept in ok so no thread starts with the default stack, yet the
  // attribute is still destroyed below.
  bool ok = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0;
  pthread_t thread{};
  auto entry = [](void* arg) -> void* {
    // Cut to 15 bytes because longer thread names are refused.
    const std::string name(kContextThreadName.substr(0, 15));
    pthread_setname_np(pthread_self(), name.c_str());
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  // Joining here keeps the caller's `work` alive for as long as the thread uses its address.
  pthread_join(thread, nullptr);
  return true;
}

std::string executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the current folder stands in.
  return (ec ? std::filesystem::current_path(ec) : exe.parent_path()).string();
}

}  // namespace qb::app::linux_platform
