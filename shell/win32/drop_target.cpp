/*
 * Replaces the drop targets the engine put on a container's child windows with a target that
 * accepts only dropped files. It passes their paths, and the drop point in the container's client
 * coordinates, to a handler. replace_drop_targets walks the children, revoking each old target and
 * registering a new FileDropTarget. COM then calls DragEnter, then DragOver repeatedly, and
 * finally either DragLeave or Drop. DragEnter records whether the data carries a file list,
 * DragOver answers from that, and Drop reads the paths through dropped_files.
 */
#include "shell/win32/drop_target.hpp"

#include <shellapi.h>

#include <atomic>

#include "shell/win32/strings.hpp"

namespace qb::shell::win32 {

std::vector<std::string> dropped_files(IDataObject* data) {
  std::vector<std::string> paths;
  // Empty on a null object, on data with no file list in global memory, or when the memory cannot
  // be locked.
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // The first call gives the length without the terminator, so one more is made room for. The
      // resize then keeps only the characters copied: a 10-character path ends up at size 10.
      std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
      paths.push_back(narrow(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  // The medium is released whether or not the lock succeeded.
  ReleaseStgMedium(&medium);
  return paths;
}

namespace {

class FileDropTarget final : public IDropTarget {
 public:
  FileDropTarget(HWND container, DropHandler on_drop)
      : container_(container), on_drop_(std::move(on_drop)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is atomic and starts at 1, the creator's reference.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // `left` is returned instead of the member, which is gone once the object has deleted itself.
    if (left == 0) delete this;
    return left;
  }

  // On the way in, *effect holds what the drag's source allows: a copy is offered
  // only where the source lets its files be copied, as the cursor then tells.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    carries_files_ = data != nullptr && data->QueryGetData(&format) == S_OK;
    *effect = copy_if_allowed(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = copy_if_allowed(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    carries_files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    const bool copy_allowed = (*effect & DROPEFFECT_COPY) != 0;
    // Paths are read only when the source allows a copy. No paths means DROPEFFECT_NONE, so the
    // source sees the drop refused and the handler is not called.
    auto paths = copy_allowed ? dropped_files(data) : std::vector<std::string>{};
    carries_files_ = false;
    if (paths.empty()) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    POINT point{at.x, at.y};
    // The drop point arrives in screen coordinates.
    ScreenToClient(container_, &point);
    if (on_drop_) on_drop_(std::move(paths), point);
    return S_OK;
  }

 private:
  [[nodiscard]] DWORD copy_if_allowed(DWORD allowed) const {
    // `&&` binds tighter than `?:`, so the whole condition picks the result.
    return carries_files_ && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  std::atomic<ULONG> refs_{1};
  HWND container_;
  DropHandler on_drop_;
  bool carries_files_ = false;
};

struct Registration {
  HWND container;
  // This points at replace_drop_targets' own argument. EnumChildWindows calls back before it
  // returns, so the pointer is valid for every callback.
  const DropHandler* on_drop;
  int count = 0;
};

BOOL CALLBACK register_on_child(HWND child, LPARAM param) {
  auto& r = *reinterpret_cast<Registration*>(param);
  RevokeDragDrop(child);  // whatever target the engine put there
  IDropTarget* target = make_file_drop_target(r.container, *r.on_drop);
  if (SUCCEEDED(RegisterDragDrop(child, target))) ++r.count;
  // RegisterDragDrop keeps its own reference. If registration fails, this release deletes the
  // target.
  target->Release();  // the registration holds its own reference
  // TRUE keeps the walk going. EnumChildWindows also visits children's children, so each of them
  // gets its own target.
  return TRUE;
}

}  // namespace

IDropTarget* make_file_drop_target(HWND container, DropHandler on_drop) {
  return new FileDropTarget(container, std::move(on_drop));
}

int replace_drop_targets(HWND container, DropHandler on_drop) {
  Registration r{container, &on_drop};
  EnumChildWindows(container, register_on_child, reinterpret_cast<LPARAM>(&r));
  // The number of windows whose registration succeeded, 0 when the container has no children.
  return r.count;
}

}  // namespace qb::shell::win32
