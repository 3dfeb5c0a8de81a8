#include <windows.h>
#include <bcrypt.h>

#include "base/random.hpp"

namespace qb {

// ProcessPrng lives in bcryptprimitives.dll on Windows 10 and later; older systems
// (and Wine) lack it, so it is looked up at run time with BCryptGenRandom behind it.
std::expected<void, std::string> os_random(std::span<std::uint8_t> out) {
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const ProcessPrngFn process_prng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(
                        reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  if (process_prng && process_prng(out.data(), out.size())) return {};
  NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return std::unexpected("BCryptGenRandom failed");
  return {};
}

}  // namespace qb
