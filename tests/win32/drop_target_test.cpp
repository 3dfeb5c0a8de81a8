// The shell's drop target: a file list is taken as a copy and handed to the shell
// with its point; anything else is refused and delivers nothing.
#include "shell/win32/drop_target.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A data object holding one HGLOBAL in one clipboard format.
class OneFormatData final : public IDataObject {
 public:
  // Takes ownership of data and frees it on destruction.
  OneFormatData(CLIPFORMAT format, HGLOBAL data) : format_(format), data_(data) {}
  ~OneFormatData() { GlobalFree(data_); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and nothing is deleted: the object lives on the test's stack, so the
  // target's AddRef and Release calls can never free it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Each call gets a fresh copy, and pUnkForRelease is null, so the receiver owns and frees that
  // copy while data_ stays intact for later drags.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(data_);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(copy), GlobalLock(data_), size);
    GlobalUnlock(copy);
    GlobalUnlock(data_);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = copy;
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    // Matches only the one stored format, and only when the caller accepts an HGLOBAL medium.
    return f->cfFormat == format_ && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  CLIPFORMAT format_;
  HGLOBAL data_;
};

// Builds a CF_HDROP block: a DROPFILES header, then each wide path with its own NUL, then one
// extra NUL to end the list; for example, {"a", "b"} becomes a, NUL, b, NUL, NUL. pFiles is the
// offset of that list, fWide marks it as UTF-16, and zero-initialisation leaves pt and fNC at
// zero.
HGLOBAL file_list(const std::vector<std::wstring>& paths) {
  std::wstring joined;
  for (const auto& p : paths) joined += p + L'\0';
  joined += L'\0';
  const SIZE_T size = sizeof(DROPFILES) + joined.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), joined.data(),
              joined.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

HGLOBAL text(const std::wstring& value) {
  // The size counts the terminating NUL.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (value.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

// Records each callback from the drop target: how many calls, and the last paths and point.
struct Drops {
  int count = 0;
  std::vector<std::string> paths;
  POINT point{};
};

TEST(DropTarget, TakesFileListsAsCopiesAndRefusesEverythingElse) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QbDropTestContainer";
  RegisterClassW(&wc);
  // Message-only: the unit tests run without a display.
  HWND container = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 100, 50, 400, 300, HWND_MESSAGE,
                                   nullptr, wc.hInstance, nullptr);
  ASSERT_NE(container, nullptr) << GetLastError();
  // Collects what the shell would receive; every later check of count shows whether a drop was
  // delivered.
  Drops drops;
  IDropTarget* target = qb::shell::win32::make_file_drop_target(
      container, [&](std::vector<std::string> paths, POINT at) {
        ++drops.count;
        drops.paths = std::move(paths);
        drops.point = at;
      });
  POINT origin{0, 0};
  // Drop points are passed in screen coordinates, offset from the container's client origin; the
  // expected delivered point of 12,22 is that offset turned back into client coordinates.
  ClientToScreen(container, &origin);

  OneFormatData files(CF_HDROP,
                      file_list({L"C:\\orders\\march.csv", L"C:\\Users\\u\\Zo\u00EB.pdf"}));
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // Of copy, move and link, only copy is kept.
  EXPECT_EQ(target->DragEnter(&files, 0, POINTL{origin.x + 10, origin.y + 20}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The source decides what may happen to its files: copy only where it allows it.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(0, POINTL{origin.x + 11, origin.y + 21}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_MOVE;
  target->DragOver(0, POINTL{origin.x + 11, origin.y + 21}, &effect);
  // With copy not allowed, the effect becomes none rather than falling back to move.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(&files, 0, POINTL{origin.x + 12, origin.y + 22}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_EQ(drops.count, 1);
  // The paths arrive in order and converted to UTF-8.
  EXPECT_EQ(drops.paths,
            (std::vector<std::string>{"C:\\orders\\march.csv", "C:\\Users\\u\\Zo\xC3\xAB.pdf"}));
  EXPECT_EQ(drops.point.x, 12);
  EXPECT_EQ(drops.point.y, 22);

  // A source that only lets its files be moved or linked gets no copy, and the
  // shell takes nothing from it.
  effect = DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // A refused DragEnter must also make the following Drop deliver nothing.
  target->DragEnter(&files, 0, POINTL{origin.x, origin.y}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->Drop(&files, 0, POINTL{origin.x, origin.y}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // Still 1: the refused drop never reached the callback.
  EXPECT_EQ(drops.count, 1);

  // Text dragged out of another program reaches neither the shell nor the page.
  OneFormatData words(CF_UNICODETEXT, text(L"hello"));
  effect = DROPEFFECT_COPY;
  target->DragEnter(&words, 0, POINTL{origin.x, origin.y}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  target->Drop(&words, 0, POINTL{origin.x, origin.y}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(drops.count, 1);

  // Releases the target made above; the data objects are unaffected because they ignore reference
  // counts.
  target->Release();
  DestroyWindow(container);
}

}  // namespace
