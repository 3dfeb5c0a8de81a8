#pragma once
// The objects this runtime hands the program: each starts with its table of
// slots (the program's own declarations, whose slot positions are checked
// against the interface reference), counts its references, and answers
// QueryInterface for the interface identifiers of its family that it serves.
// Slots it does not serve answer E_NOTIMPL.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "shell/win32/webview2/abi.hpp"
#include "shell/win32/webview2/com.hpp"

namespace qb::live {

namespace wv = qb::webview2;

inline HRESULT STDMETHODCALLTYPE not_implemented(void*) {
  return E_NOTIMPL;
}

// A table of `V` with every slot past IUnknown's answering E_NOTIMPL.
template <class V>
V blank_table() {
  V v;
  void* fill = reinterpret_cast<void*>(&not_implemented);
  auto* slots = reinterpret_cast<void**>(&v);
  for (size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) slots[i] = fill;
  return v;
}

GUID parse_guid(const char* text);

// Derived must offer `static const V* table()` and `static const std::vector<GUID>& ids()`.
template <class Derived, class V>
struct Com {
  const V* vtbl = Derived::table();
  std::atomic<ULONG> refs{1};

  static Derived* self(void* p) { return static_cast<Derived*>(static_cast<Com*>(p)); }
  static HRESULT STDMETHODCALLTYPE query(void* p, const GUID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool found = wv::same_iid(iid, wv::kIidUnknown);
    for (const GUID& id : Derived::ids()) found = found || wv::same_iid(iid, id);
    if (!found) return E_NOINTERFACE;
    add_ref(p);
    *out = p;
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE add_ref(void* p) { return ++self(p)->refs; }
  static ULONG STDMETHODCALLTYPE release(void* p) {
    const ULONG left = --self(p)->refs;
    if (left == 0) delete self(p);
    return left;
  }
  static V make_table() {
    V v = blank_table<V>();
    v.unknown = {query, add_ref, release};
    return v;
  }
  // This object as an interface pointer of the program's declarations.
  template <class I>
  I* as() {
    return reinterpret_cast<I*>(this);
  }
};

inline std::vector<GUID> guids(std::initializer_list<const char*> texts) {
  std::vector<GUID> out;
  for (const char* t : texts) out.push_back(parse_guid(t));
  return out;
}

// A handler the program passed, kept only when it answers for its own identifier,
// as the runtime asks it.
wv::ComPtr<wv::Unknown> keep_handler(wv::Unknown* handler, const GUID& iid);

// Invoke of a completion or event handler.
template <class A, class B>
HRESULT invoke(const wv::ComPtr<wv::Unknown>& handler, A a, B b) {
  if (!handler) return S_OK;
  auto* table = reinterpret_cast<const wv::HandlerVtbl<A, B>*>(handler.get()->vtbl);
  return table->Invoke(handler.get(), a, b);
}

// A task-allocated copy, as the program frees them.
LPWSTR task_string(const std::wstring& text);
std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* wide);

// The event handlers of one event, by token.
class HandlerList {
 public:
  HRESULT add(wv::Unknown* handler, const GUID& iid, wv::EventToken* token) {
    auto kept = keep_handler(handler, iid);
    if (!kept) return E_NOINTERFACE;
    static std::int64_t next = 1;
    const std::int64_t id = next++;
    if (token) token->value = id;
    list_.push_back({id, std::move(kept)});
    return S_OK;
  }
  // Every handler, in the order they were added; a copy, as a handler may add or
  // remove others.
  template <class A, class B>
  void fire(A a, B b) const {
    auto copy = list_;
    for (auto& [id, h] : copy) invoke<A, B>(h, a, b);
  }
  [[nodiscard]] bool empty() const { return list_.empty(); }
  void clear() { list_.clear(); }

 private:
  std::vector<std::pair<std::int64_t, wv::ComPtr<wv::Unknown>>> list_;
};

}  // namespace qb::live
