#pragma once
// The engine-independent half of answering a webview's requests for the shell's own
// hosts (the custom protocols "kavri" and "ipc"): which protocol a URL belongs to,
// the canonical URL the handler sees, the answer-at-most-once guard with its hop back
// to the loop thread, and the one rule for turning a response into what an engine
// hands to its page. (Which command an invocation runs is the bridge's routing, a
// step further on.)
//
// Every engine hands requests on the same way: a request whose URL begins with
// "<http|https>://<name>." for one of the webview's protocols goes to that protocol's
// handler with every such prefix rewritten to "<name>://"; any other request for
// a shell host that reached the shell (its webview is gone, or the protocol is not
// the webview's) is refused, never passed on to the network.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "shell/engine.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell {

// "http://kavri." or "https://kavri.": what an engine is told to hand to the shell.
std::string engine_prefix(std::string_view name, bool use_https_scheme);
// The pattern an engine's request filter takes: the prefix followed by "*".
std::string engine_pattern(std::string_view name, bool use_https_scheme);

// `url` with every engine-side prefix of protocol `name` replaced by "<name>://".
std::string canonical_url(std::string_view url, std::string_view name, bool use_https_scheme);

// The protocol whose engine-side prefix `url` begins with, in the list's order.
const CustomProtocol* protocol_for(std::span<const CustomProtocol> protocols, std::string_view url,
                                   bool use_https_scheme);

// A response in the form every engine hands over: a reason phrase that is never
// empty and only headers an engine may be given.
struct EngineResponse {
  std::uint16_t status = 200;
  std::string reason;
  std::vector<http::Header> headers;
  Bytes body;

  // One line per header, "Name: value" and a line feed, in order.
  [[nodiscard]] std::string header_text() const;
};

// The standard phrase of the status, "OK" for one that has none; headers whose name
// is not a token or whose value holds a byte below 0x20 other than tab, or above
// "~", are left out.
EngineResponse to_engine_response(http::Response response);

// Reaches the loop from other threads for as long as the engine that made it lives;
// after cut() every post is dropped, so late answers never touch a dead engine.
class LoopLink {
 public:
  explicit LoopLink(EventLoop& loop) : loop_(&loop) {}
  bool post(EventLoop::Task task);
  void cut();

 private:
  std::mutex mutex_;
  EventLoop* loop_;
};

// Hands a converted response to the engine; runs on the loop thread.
using EngineAnswer = std::function<void(EngineResponse)>;

// A responder that answers at most once from any thread: the response is converted
// on the answering thread (a worker, for the local origin) and only the hand-over
// runs on the loop. A second answer, or an answer after the engine has gone, is
// dropped. A responder dropped without answering answers nothing: the engine's
// request stays open until its page goes away.
Responder make_responder(std::shared_ptr<LoopLink> link, EngineAnswer answer);

// Hands one request of a webview to its protocol's handler. One that no protocol of
// the webview takes (a shell host of another scheme or of the other of http and
// https) is refused here with a 403, the same on every engine: an engine cannot
// always end a request with a network error (WebView2 has no way to), and one let
// go would reach whatever listens on the loopback address, with the page's headers.
// False when it was refused.
bool hand_to_protocol(std::span<const CustomProtocol> protocols, bool use_https_scheme,
                      const std::string& webview_label, http::Request request, Responder respond);

}  // namespace qb::shell
