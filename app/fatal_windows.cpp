#include "app/fatal_windows.hpp"

#include <csignal>
#include <exception>
#include <string>

#include "base/fatal.hpp"

// The runtime's default terminate handler names the active exception's type and so
// links in the whole symbol demangler; this one says what the exception said and
// keeps the program small.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::string message = "terminate called";
  if (const std::exception_ptr active = std::current_exception()) {
    try {
      std::rethrow_exception(active);
    } catch (const std::exception& e) {
      message += " after an exception: ";
      message += e.what();
    } catch (...) {
      message += " after an exception";
    }
  }
  qb::fatal(message);
}
}  // namespace __gnu_cxx

namespace qb::app::windows_platform {

namespace {
extern "C" void on_abort(int) {
  qb::fatal("abort called");
}
}  // namespace

void route_fatal_endings() {
  // abort() raises SIGABRT first; the handler never returns to the C runtime's own
  // message and exit.
  std::signal(SIGABRT, on_abort);
}

}  // namespace qb::app::windows_platform
