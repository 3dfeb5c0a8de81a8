#pragma once
// Calls of user32 newer than the oldest system the program starts on are looked up
// at run time; each caller has a fallback for a system without them.
#include <windows.h>

namespace qb::shell::win32 {

// The function `name` of user32, or null on a system without it.
template <class F>
F user32_function(const char* name) {
  static HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace qb::shell::win32
