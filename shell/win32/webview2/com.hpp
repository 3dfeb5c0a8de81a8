#pragma once
// Owning COM pointers, engine-allocated strings, our own handler objects, and the
// one way an HRESULT becomes an error text.
#include <windows.h>

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "shell/win32/webview2/abi.hpp"

namespace qb::webview2 {

// One reference to an interface; released when the pointer goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->vtbl->unknown.AddRef(p_);
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr out;
    out.p_ = p;
    return out;
  }
  // Adds a reference of its own (an object lent for the length of a call).
  static ComPtr retain(T* p) {
    if (p) p->vtbl->unknown.AddRef(p);
    return adopt(p);
  }

  [[nodiscard]] T* get() const { return p_; }
  // For an out parameter: drops what was held first.
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->vtbl->unknown.Release(p);
  }

  // The same object under another interface; empty when it does not have it
  // (an older runtime).
  template <class U>
  [[nodiscard]] ComPtr<U> query() const {
    ComPtr<U> out;
    if (p_ &&
        FAILED(p_->vtbl->unknown.QueryInterface(p_, U::iid, reinterpret_cast<void**>(out.put()))))
      out.reset();
    return out;
  }

  // Calls one slot of the interface.
  template <class F, class... A>
  HRESULT call(F T::Vtbl::*method, A... args) const {
    return (p_->vtbl->*method)(p_, args...);
  }

 private:
  T* p_ = nullptr;
};

// A string the engine allocated; freed with the task allocator.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() { CoTaskMemFree(p_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(p_, nullptr));
    return &p_;
  }
  [[nodiscard]] const wchar_t* get() const { return p_ ? p_ : L""; }

 private:
  LPWSTR p_ = nullptr;
};

// A copy the engine frees with the task allocator; null when out of memory.
LPWSTR task_copy(const std::wstring& text);

// The engine's (the system's) text for an HRESULT, with the code.
std::string error_text(HRESULT hr);

// An HRESULT as a value: its error text when it failed.
[[nodiscard]] inline std::expected<void, std::string> checked(HRESULT hr) {
  if (FAILED(hr)) return std::unexpected(error_text(hr));
  return {};
}

// A completion or event handler of ours: Invoke(a, b) runs `fn`. Answers
// QueryInterface for IUnknown and its own identifier only.
template <class A, class B>
class Handler {
 public:
  using Fn = std::function<HRESULT(A, B)>;

  static ComPtr<Unknown> make(const GUID& iid, Fn fn) {
    auto* h = new Handler(iid, std::move(fn));
    return ComPtr<Unknown>::adopt(reinterpret_cast<Unknown*>(h));
  }

 private:
  Handler(const GUID& iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}

  static Handler* self(void* p) { return static_cast<Handler*>(p); }
  static HRESULT STDMETHODCALLTYPE query(void* p, const GUID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (same_iid(iid, kIidUnknown) || same_iid(iid, self(p)->iid_)) {
      add_ref(p);
      *out = p;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(void* p) { return ++self(p)->refs_; }
  static ULONG STDMETHODCALLTYPE release(void* p) {
    const ULONG left = --self(p)->refs_;
    if (left == 0) delete self(p);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(void* p, A a, B b) {
    // Held for the call: the function may drop the last outside reference.
    add_ref(p);
    const HRESULT hr = self(p)->fn_ ? self(p)->fn_(a, b) : S_OK;
    release(p);
    return hr;
  }
  static constexpr HandlerVtbl<A, B> kVtbl{{query, add_ref, release}, invoke};

  const HandlerVtbl<A, B>* vtbl_ = &kVtbl;  // first: the object is its own pointer
  std::atomic<ULONG> refs_{1};
  GUID iid_;
  Fn fn_;
};

}  // namespace qb::webview2
