#include <windows.h>
// After windows.h, which it needs:
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "base/random.hpp"

namespace qb {

// ProcessPrng lives in bcryptprimitives.dll on Windows 10 and later; older systems
// (and Wine) lack it, so it is looked up at run time. Behind it comes advapi32's
// RtlGenRandom (exported as SystemFunction036), from a library the program has
// bound already: the key is made before the first window, and loading bcrypt for
// BCryptGenRandom, the last resort, took a few milliseconds of that.
std::expected<void, std::string> os_random(std::span<std::uint8_t> out) {
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const ProcessPrngFn process_prng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(
                        reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  static const RtlGenRandomFn rtl_gen_random = [] {
    HMODULE module = GetModuleHandleW(L"advapi32.dll");
    return module ? reinterpret_cast<RtlGenRandomFn>(
                        reinterpret_cast<void*>(GetProcAddress(module, "SystemFunction036")))
                  : nullptr;
  }();
  // Nothing asked is nothing to do; BCryptGenRandom refuses an empty buffer.
  if (out.empty()) return {};
  if (process_prng && process_prng(out.data(), out.size())) return {};
  if (rtl_gen_random && out.size() <= 0xFFFFFFFFu &&
      rtl_gen_random(out.data(), static_cast<ULONG>(out.size())))
    return {};
  // BCryptGenRandom takes at most a ULONG's worth of bytes per call.
  for (std::size_t done = 0; done < out.size();) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom failed (status 0x%08lX)",
                    static_cast<unsigned long>(status));
      return std::unexpected(std::string(text));
    }
    done += n;
  }
  return {};
}

}  // namespace qb
