// Test host for the page-side browser tests: the real bridge behind a JSON-lines pipe.
// Each stdin line is one request; each gets exactly one stdout line with the same "id".
//   {"op":"scripts","window":..,"webview":..,"https":bool,"freeze":bool} -> {"scripts":[text,..]}
//   {"op":"ipc","label":..,"method":..,"uri":..,"headers":[[n,v],..],"body":hex}
//        -> {"dropped":bool,"status":n,"headers":[[n,v],..],"body":hex,"decoded":{..}}
//   {"op":"native","label":..,"message":text,"url":text} -> {"scripts":[..],"decoded":{..}}
//   {"op":"put","channel":n,"body":hex}                   -> {}
// "decoded" reports what the transport made of the request (or its decoding message),
// so tests can show what arrived at the shell.
#include <iostream>
#include <string>

#include "access/access_data.hpp"
#include "bridge/bridge.hpp"
#include "bridge/transport.hpp"

namespace {

using nlohmann::json;
namespace bridge = qb::bridge;

// A fixed key: the tests never need to guess it, and a wrong one is easy to make.
constexpr std::string_view kKey = "Qb7x&Kr9.Lm2!Zp4@Wd0";

// Lower-case hex, two digits per byte, high nibble first: byte 0xA5 gives a5.
std::string hex(qb::ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

qb::Bytes unhex(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Any other character, including upper-case hex, counts as 0.
    return 0;
  };
  qb::Bytes out;
  // Only whole pairs are read, so a trailing odd digit is dropped: abc gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(value(text[i]) * 16 + value(text[i + 1])));
  }
  return out;
}

// On failure only the decoding message; otherwise every field, with a JSON body as a value and any
// other body as hex, and keyMatches comparing the sent key with the fixed one.
json describe(const std::expected<bridge::InvocationRequest, std::string>& decoded) {
  if (!decoded) return {{"failure", decoded.error()}};
  json headers = json::array();
  for (const auto& h : decoded->headers) headers.push_back({h.name, h.value});
  json out = {{"cmd", decoded->command},
              {"callback", decoded->callback},
              {"error", decoded->error},
              {"headers", headers},
              {"url", decoded->url ? decoded->url->href() : ""},
              {"keyMatches", decoded->invoke_key == kKey}};
  if (const auto* value = std::get_if<json>(&decoded->body))
    out["json"] = *value;
  else if (const auto* text = std::get_if<bridge::JsonText>(&decoded->body))
    out["json"] = text->value();
  else
    out["bytes"] = hex(std::get<qb::Bytes>(decoded->body));
  return out;
}

// Webview access for the pipe: only the label main exists, and each script the bridge evaluates is
// collected for the native op to return.
class PipeWebviews : public bridge::WebviewAccess {
 public:
  bool has_webview(std::string_view label) const override { return label == "main"; }
  void evaluate_script(std::string_view, std::string_view, std::string script) override {
    scripts.push_back(std::move(script));
  }
  std::vector<std::string> scripts;
};

}  // namespace

int main() {
  qb::access::AccessData access;
  const auto plugins = bridge::PluginRegistry::builtin();
  bridge::ChannelDataIpcQueue queue;
  // Serves the ipc and native ops with freezing off; scripts requests build their own bridge.
  const bridge::Bridge bridge(std::string(kKey), access, false, plugins, queue);
  PipeWebviews webviews;

  std::string line;
  while (std::getline(std::cin, line)) {
    // Parsing does not throw; a line that is not JSON is skipped and gets no output line.
    json in = json::parse(line, nullptr, false);
    if (in.is_discarded()) continue;
    // The id defaults to 0, so every answer carries one.
    json out = {{"id", in.value("id", 0)}};
    const std::string op = in.value("op", "");
    if (op == "scripts") {
      json list = json::array();
      // The prototype-freeze setting is the bridge's own; a second bridge serves the other value.
      const bridge::Bridge lister(std::string(kKey), access, in.value("freeze", false), plugins,
                                  queue);
      for (auto& s : lister.injection_list(in.value("window", "main"), in.value("webview", "main"),
                                           in.value("https", false), {})) {
        list.push_back(s.text);
      }
      out["scripts"] = list;
    } else if (op == "ipc") {
      qb::http::Request request;
      request.method = in.value("method", "");
      request.uri = in.value("uri", "");
      for (const auto& h : in["headers"])
        request.headers.append(h[0].get<std::string>(), h[1].get<std::string>());
      request.body = unhex(in.value("body", ""));
      // Decoding is reported only for POST; other methods get null.
      out["decoded"] =
          request.method == "POST" ? describe(bridge::decode_ipc_request(request)) : json(nullptr);
      // Counts replies so a test can see one or none; a second reply would overwrite the fields
      // rather than add to them.
      int replies = 0;
      const bool answered = bridge.handle_ipc_request(
          webviews, in.value("label", "main"), std::move(request), [&](qb::http::Response r) {
            ++replies;
            json headers = json::array();
            for (const auto& h : r.headers) headers.push_back({h.name, h.value});
            out["status"] = r.status;
            out["headers"] = headers;
            out["body"] = hex(r.body);
          });
      // True when the bridge reports it gave no answer, as for a wrong invoke key.
      out["dropped"] = !answered;
      out["replies"] = replies;
    } else if (op == "native") {
      // Cleared so the answer lists only scripts produced by this message.
      webviews.scripts.clear();
      const std::string message = in.value("message", "");
      const std::string url = in.value("url", "");
      out["decoded"] = describe(bridge::decode_native_message(message, url));
      bridge.handle_native_message(webviews, in.value("label", "main"), message, url, "");
      out["scripts"] = webviews.scripts;
    } else if (op == "put") {
      // Queues the bytes under the channel id, which defaults to 0; the answer carries only the
      // id.
      queue.put(in.value("channel", 0u), unhex(in.value("body", "")));
    }
    // Dumped on one line with invalid UTF-8 replaced instead of throwing, so a bad string cannot
    // cost the answer its line; the flush lets the reading test see each answer at once.
    std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
  }
  return 0;
}
