#pragma once
// The shell half of the web bridge: the page scripts every document gets, the two
// transports that carry invocations in (the "ipc" custom protocol and the native
// message channel), and routing of each invocation to its reply.
//
// Engine-independent: the engine layer hands requests and messages in, and gives the
// bridge a WebviewAccess through which it can reach webviews.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/access_data.hpp"
#include "base/bytes.hpp"
#include "base/http.hpp"
#include "base/url.hpp"

namespace qb::bridge {

// A script the engine runs at every document creation, before the page's own scripts.
// `main_frame_only` is carried for the record: both engines run every script in the
// top-level document and in every child frame, which the frame bridge relies on.
struct InitScript {
  std::string text;
  bool main_frame_only = true;
  friend bool operator==(const InitScript&, const InitScript&) = default;
};

// What the bridge needs from the shell; start-up implements it over the runtime
// (RuntimeWebviews in app/startup.cpp), tests with fakes.
class WebviewAccess {
 public:
  virtual ~WebviewAccess() = default;
  [[nodiscard]] virtual bool has_webview(std::string_view label) const = 0;
  // Evaluates `script` in one frame's document of the webview (the frame a native
  // message came from; empty for the top-level document). Callable from any thread; a
  // webview or frame that is gone ignores it; evaluations for one webview run in the
  // order posted.
  virtual void evaluate_script(std::string_view webview_label, std::string_view frame,
                               std::string script) = 0;
};

// One command group: its name and the page script it adds (most add none).
struct Plugin {
  std::string name;
  std::string script;  // body only; the injection list wraps it in a function of its own
};

// The command groups in registration order. Lookup is by exact name.
class PluginRegistry {
 public:
  PluginRegistry() = default;
  // The built-in groups in their fixed order: path, event, window, webview, app,
  // resources, image, menu, then the channel group "__KAVRI_CHANNEL__".
  static PluginRegistry builtin();

  void add(Plugin plugin) { plugins_.push_back(std::move(plugin)); }
  [[nodiscard]] const Plugin* find(std::string_view name) const;
  [[nodiscard]] std::span<const Plugin> plugins() const { return plugins_; }

 private:
  std::vector<Plugin> plugins_;
};

// Data waiting to be fetched by pages through the channel fetch command, by data id.
// Only a shell-side channel to a page would store here; none exists in this program,
// so it stays empty.
class ChannelDataIpcQueue {
 public:
  void put(std::uint32_t id, Bytes body);
  // Removes and returns the entry, if there is one.
  [[nodiscard]] std::optional<Bytes> take(std::uint32_t id);

 private:
  std::mutex lock_;
  std::map<std::uint32_t, Bytes> entries_;
};

// A JSON body of the custom protocol: text already found to be one JSON text, read
// into a value only when a command asks for it. No command of this program reads a
// body, and the value of a large one would cost several times its text.
struct JsonText {
  Bytes text;
  [[nodiscard]] nlohmann::json value() const { return nlohmann::json::parse(text); }
};

// The body an invocation carries: a JSON value (as a value, or as its checked text),
// or raw bytes (custom protocol only).
using InvocationBody = std::variant<nlohmann::json, Bytes, JsonText>;

// What a transport hands to routing.
struct InvocationRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // Where the call comes from: the Origin header, or the address of the page that posted
  // the message. Empty when that address is not a URL at all; such a page is remote.
  std::optional<url::Url> url;
  InvocationBody body;
  http::Headers headers;
  std::string invoke_key;
};

// What routing hands back.
struct ReplyJson {
  std::string json_text;
};  // success, the JSON text of the value
struct ReplyBytes {
  Bytes bytes;
};  // success, raw bytes
struct ReplyError {
  nlohmann::json value;
};  // error; here always a JSON string
using InvocationReply = std::variant<ReplyJson, ReplyBytes, ReplyError>;

// Hands routing's reply to the transport that carried the invocation in; called once,
// from any thread.
using ReplyResponder = std::function<void(InvocationReply)>;

// One per process. Immutable after construction; every member is safe to call from
// any thread at the same time. It keeps references to the access data, the registry and
// the queue, which must outlive it; so must a WebviewAccess passed to handle_native_message,
// whose replies may come later.
class Bridge {
 public:
  Bridge(std::string invoke_key, const access::AccessData& access, bool freeze_prototype,
         const PluginRegistry& plugins, ChannelDataIpcQueue& queue);

  // The init scripts for one webview, in the order they must be registered, after the
  // engine's own native message port (which the engine layer adds first of all; it must
  // define a read-only, frozen global `ipc` whose `postMessage(s)` hands the string to
  // the native message channel). `webview_scripts` are appended unchanged.
  [[nodiscard]] std::vector<InitScript> injection_list(
      std::string_view window_label, std::string_view webview_label, bool use_https_scheme,
      std::span<const InitScript> webview_scripts) const;

  // The "ipc" custom protocol. Calls `respond` once (possibly later, from any thread;
  // that only the first answer reaches the engine is the shell's rule, see
  // shell::make_responder) and returns true; or, when the request carries a well-formed but wrong
  // invoke key, never calls it and returns false, so the engine layer can end the
  // request in whatever way suits it.
  bool handle_ipc_request(WebviewAccess& webviews, std::string_view webview_label,
                          http::Request request, http::Responder respond) const;

  // The native message channel: `message` as the page posted it, the address of the
  // page and the frame it came from. Replies, when there are any, are evaluated in
  // that frame through `webviews`: only the document that sent a call hears its answer.
  void handle_native_message(WebviewAccess& webviews, std::string_view webview_label,
                             std::string_view message, std::string_view page_url,
                             std::string_view frame) const;

  // Routing of one accepted invocation (key already checked). Calls `respond` once.
  void route(InvocationRequest request, const ReplyResponder& respond) const;

 private:
  [[nodiscard]] bool key_matches(std::string_view presented) const;

  std::string invoke_key_;
  const access::AccessData& access_;
  bool freeze_prototype_;
  const PluginRegistry& plugins_;
  ChannelDataIpcQueue& queue_;
};

}  // namespace qb::bridge
