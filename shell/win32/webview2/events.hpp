#pragma once
// The engine's events a webview's handlers are added for, one row each, and the one
// way to add a handler: from its row come the interface it is added on, its add_ and
// remove_ slots, the identifier our handler answers for and the types its Invoke
// takes, so none of them can be paired with another event's by hand. Each handler's
// token is kept, and the handlers are removed again when the view closes.
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/webview2/abi.hpp"
#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

// event, the interface it is added on, what Invoke is given (sender, arguments), and
// the identifier of its handler interface. abi_table.hpp holds each row's slots to
// the interface reference.
#define QB_WEBVIEW2_EVENTS(X)                                                                \
  X(NavigationStarting, WebView, WebView, Unknown, kNavigationStarting)                      \
  X(WebResourceRequested, WebView, WebView, WebResourceRequestedArgs, kWebResourceRequested) \
  X(WebMessageReceived, WebView, WebView, WebMessageArgs, kWebMessageReceived)               \
  X(WindowCloseRequested, WebView, WebView, Unknown, kWindowCloseRequested)                  \
  X(ProcessFailed, WebView, WebView, ProcessFailedArgs, kProcessFailed)                      \
  X(FrameCreated, WebView4, WebView, FrameCreatedArgs, kFrameCreated)                        \
  X(ContainsFullScreenElementChanged, WebView, WebView, Unknown, kFullScreenChanged)         \
  X(DownloadStarting, WebView4, WebView, DownloadStartingArgs, kDownloadStarting)            \
  X(GotFocus, Controller, Controller, Unknown, kFocusChanged)                                \
  X(LostFocus, Controller, Controller, Unknown, kFocusChanged)                               \
  X(MoveFocusRequested, Controller, Controller, MoveFocusRequestedArgs, kMoveFocusRequested)

namespace event {
#define QB_EVENT_ROW(name, source, sender, args, handler_iid)    \
  struct name {                                                  \
    using Source = source;                                       \
    using Handler = qb::webview2::Handler<sender*, args*>;       \
    static constexpr auto add = &source::Vtbl::add_##name;       \
    static constexpr auto remove = &source::Vtbl::remove_##name; \
    static constexpr const GUID& iid = handler_iid;              \
    static constexpr const char* text = #name;                   \
  };
QB_WEBVIEW2_EVENTS(QB_EVENT_ROW)
#undef QB_EVENT_ROW
}  // namespace event

// The handlers added to one view's engine objects, each with its own token.
class EventTokens {
 public:
  EventTokens() = default;
  EventTokens(const EventTokens&) = delete;
  EventTokens& operator=(const EventTokens&) = delete;

  template <class E>
  void keep(ComPtr<typename E::Source> source, EventToken token) {
    removals_.push_back(
        [source = std::move(source), token] { (void)source.call(E::remove, token); });
  }
  // Removes every handler, the last added first, while the engine's objects still
  // take calls (before the controller is closed).
  void remove_all() {
    for (auto it = removals_.rbegin(); it != removals_.rend(); ++it) (*it)();
    removals_.clear();
  }
  // The objects belong to an engine that has ended, and their handlers with them:
  // nothing is called on them.
  void forget() { removals_.clear(); }
  [[nodiscard]] std::size_t size() const { return removals_.size(); }

 private:
  std::vector<std::function<void()>> removals_;
};

// Adds `fn` as the handler of event E on `on` (asked for E's interface first; a
// runtime older than that interface has no such event, and nothing is added), and
// keeps its token.
template <class E, class From, class Fn>
[[nodiscard]] std::expected<void, std::string> listen(EventTokens& tokens, const ComPtr<From>& on,
                                                      Fn&& fn) {
  ComPtr<typename E::Source> source;
  if constexpr (std::is_same_v<From, typename E::Source>)
    source = on;
  else
    source = on.template query<typename E::Source>();
  if (!source) return {};
  EventToken token{};
  auto handler = E::Handler::make(E::iid, std::forward<Fn>(fn));
  if (auto added = checked(source.call(E::add, handler.get(), &token)); !added) return added;
  tokens.keep<E>(std::move(source), token);
  return {};
}

}  // namespace qb::webview2
