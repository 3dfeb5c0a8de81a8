#include "shell/win32/ole.hpp"

#include <windows.h>
// After windows.h, which it needs:
#include <ole2.h>

#include <string>

#include "base/fatal.hpp"
#include "shell/win32/strings.hpp"

namespace qb::shell::win32 {

namespace {
// Only the loop thread starts or ends OLE.
bool started = false;
}  // namespace

void ensure_ole() {
  if (started) return;
  if (const HRESULT hr = OleInitialize(nullptr); FAILED(hr))
    fatal("OleInitialize failed: " + system_message(static_cast<unsigned long>(hr)));
  started = true;
}

void end_ole() {
  if (!started) return;
  OleUninitialize();
  started = false;
}

}  // namespace qb::shell::win32
