/*
 * Builds one reference-counted options object that shows the engine three interfaces, each a
 * pointer to its own vtable slot inside Faces. Every method gets the object back by subtracting
 * its face's offset, so all three faces share one count and one set of values. The getters hand
 * out copies of the stored values, the setters overwrite them, and the last Release through any
 * face deletes the object.
 */
#include "shell/win32/webview2/environment_options.hpp"

#include <atomic>
#include <cstddef>

namespace qb::webview2 {

namespace {

// One table pointer per interface; the object is found again from any of them.
struct Faces {
  // Placed first, at offset 0, so the base face's address is the object's address, which
  // make_environment_options hands out.
  const EnvironmentOptionsVtbl* base;
  const EnvironmentOptions6Vtbl* v6;
  const EnvironmentOptions8Vtbl* v8;
};

struct OptionsObject {
  // Faces must come first so that an offset within Faces is also an offset within the whole
  // object.
  Faces faces;  // first
  std::atomic<ULONG> refs{1};
  EnvironmentOptionValues values;
  BOOL single_sign_on = FALSE;
};

// On a 64-bit build a call through the v6 face passes the address of faces.v6, and subtracting 8
// gives the object.
template <std::size_t Offset>
OptionsObject* object(void* face) {
  return reinterpret_cast<OptionsObject*>(static_cast<char*>(face) - Offset);
}

template <std::size_t Offset>
HRESULT STDMETHODCALLTYPE query(void* face, const GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  OptionsObject* o = object<Offset>(face);
  void* found = nullptr;
  // An IUnknown query always returns the base face, so the same pointer comes back whichever face
  // was asked.
  if (same_iid(iid, kIidUnknown) || same_iid(iid, EnvironmentOptions::iid))
    found = &o->faces.base;
  else if (same_iid(iid, EnvironmentOptions6::iid))
    found = &o->faces.v6;
  else if (same_iid(iid, EnvironmentOptions8::iid))
    found = &o->faces.v8;
  *out = found;
  if (found == nullptr) return E_NOINTERFACE;
  // A reference is taken only on success, and on the shared count.
  ++o->refs;
  return S_OK;
}
template <std::size_t Offset>
ULONG STDMETHODCALLTYPE add_ref(void* face) {
  return ++object<Offset>(face)->refs;
}
template <std::size_t Offset>
ULONG STDMETHODCALLTYPE release(void* face) {
  OptionsObject* o = object<Offset>(face);
  const ULONG left = --o->refs;
  // One count covers all faces, so references taken through different faces together keep the
  // object alive.
  if (left == 0) delete o;
  return left;
}
template <std::size_t Offset>
constexpr UnknownSlots kUnknown{query<Offset>, add_ref<Offset>, release<Offset>};

constexpr std::size_t kBase = offsetof(Faces, base);
constexpr std::size_t kV6 = offsetof(Faces, v6);
constexpr std::size_t kV8 = offsetof(Faces, v8);

HRESULT get_text(const std::wstring& value, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = value.empty() ? nullptr : task_copy(value);
  // S_OK when nothing had to be copied or the copy succeeded, else E_OUTOFMEMORY.
  return value.empty() || *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT put_text(std::wstring& value, LPCWSTR in) {
  // A null input is stored as empty, which get_text then reports as null.
  value = in ? in : L"";
  return S_OK;
}
template <class T>
HRESULT get_value(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

constexpr EnvironmentOptionsVtbl kBaseVtbl{
    kUnknown<kBase>,
    [](void* f, LPWSTR* out) { return get_text(object<kBase>(f)->values.browser_arguments, out); },
    [](void* f, LPCWSTR in) { return put_text(object<kBase>(f)->values.browser_arguments, in); },
    [](void* f, LPWSTR* out) { return get_text(object<kBase>(f)->values.language, out); },
    [](void* f, LPCWSTR in) { return put_text(object<kBase>(f)->values.language, in); },
    [](void* f, LPWSTR* out) { return get_text(object<kBase>(f)->values.target_version, out); },
    [](void* f, LPCWSTR in) { return put_text(object<kBase>(f)->values.target_version, in); },
    [](void* f, BOOL* out) { return get_value(object<kBase>(f)->single_sign_on, out); },
    [](void* f, BOOL in) -> HRESULT {
      object<kBase>(f)->single_sign_on = in;
      return S_OK;
    },
};
constexpr EnvironmentOptions6Vtbl kV6Vtbl{
    kUnknown<kV6>,
    [](void* f, BOOL* out) {
      return get_value<BOOL>(object<kV6>(f)->values.browser_extensions ? TRUE : FALSE, out);
    },
    [](void* f, BOOL in) -> HRESULT {
      object<kV6>(f)->values.browser_extensions = in != FALSE;
      return S_OK;
    },
};
constexpr EnvironmentOptions8Vtbl kV8Vtbl{
    kUnknown<kV8>,
    [](void* f, int* out) { return get_value(object<kV8>(f)->values.scroll_bar_style, out); },
    [](void* f, int in) -> HRESULT {
      object<kV8>(f)->values.scroll_bar_style = in;
      return S_OK;
    },
};

}  // namespace

ComPtr<Unknown> make_environment_options(EnvironmentOptionValues values) {
  // The object starts with one reference, which adopt takes over; single_sign_on starts out FALSE.
  auto* o =
      new OptionsObject{.faces = {&kBaseVtbl, &kV6Vtbl, &kV8Vtbl}, .values = std::move(values)};
  return ComPtr<Unknown>::adopt(reinterpret_cast<Unknown*>(&o->faces.base));
}

}  // namespace qb::webview2
