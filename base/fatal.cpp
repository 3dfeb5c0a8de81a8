#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace qb {

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
  // stdio rather than iostreams: this may run on any thread, during start-up or
  // after static destruction has begun.
  std::fprintf(stderr, "fatal error: %.*s\n  at %s:%u\n", static_cast<int>(message.size()),
               message.data(), where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
#if defined(_MSC_VER)
  __fastfail(7);  // FAST_FAIL_FATAL_APP_EXIT: no handlers, no clean-up
#elif defined(_WIN32)
  // MinGW lacks the intrinsic; it is this interrupt with the code in ecx.
  __asm__ volatile("int $0x29" : : "c"(7u) : "memory");
  __builtin_unreachable();
#else
  std::abort();
#endif
}

}  // namespace qb
