/*
 * Helpers that the runtime's COM objects share. They parse text identifiers into GUIDs, keep a
 * handler only under the identifier asked for, make task-allocated strings the program frees, and
 * convert between UTF-8 and UTF-16.
 */
#include "tests/win32/live_runtime/com_base.hpp"

#include <cstdio>

namespace qb::live {

GUID parse_guid(const char* s) {
  GUID g{};
  unsigned int d[11] = {};
  // Text that does not match the pattern leaves the unread fields at zero. For example,
  // "00000001-0002-0003-0405-060708090a0b" gives Data1 1, Data2 2, Data3 3 and Data4 4 through
  // 0x0b.
  std::sscanf(s, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7], &d[8], &d[9], &d[10]);
  g.Data1 = d[0];
  g.Data2 = static_cast<unsigned short>(d[1]);
  g.Data3 = static_cast<unsigned short>(d[2]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(d[3 + i]);
  return g;
}

wv::ComPtr<wv::Unknown> keep_handler(wv::Unknown* handler, const GUID& iid) {
  if (handler == nullptr) return {};
  void* same = nullptr;
  if (FAILED(handler->vtbl->unknown.QueryInterface(handler, iid, &same)) || same == nullptr)
    return {};
  // The reference QueryInterface added is adopted, so the pointer owns exactly that one.
  return wv::ComPtr<wv::Unknown>::adopt(static_cast<wv::Unknown*>(same));
}

LPWSTR task_string(const std::wstring& text) {
  const size_t n = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(n));
  // The copy includes the terminator; a failed allocation returns null.
  if (out) std::memcpy(out, text.c_str(), n);
  return out;
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* w) {
  if (w == nullptr || *w == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // With length -1 the count n includes the NUL, so the string is sized n - 1.
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace qb::live
