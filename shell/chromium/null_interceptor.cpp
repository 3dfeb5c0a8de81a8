/*
 * Answers paused requests and IPC calls with fixed replies built once. null_fulfill_params picks
 * one of three prebuilt Fetch.fulfillRequest parameter sets by URL and method and sets only the
 * request id; null_reply_expression takes the digits after the first "error": key as a callback id
 * and builds a script that runs that callback with the same refusal text.
 */
#include "shell/chromium/null_interceptor.hpp"

#include <map>
#include <vector>

#include "access/texts.hpp"
#include "shell/chromium/interception.hpp"

namespace qb::shell::chromium {

using json = nlohmann::json;

namespace {
// The refusal every invocation of the benchmarks meets, in the access check's words.
const std::string& refusal_text() {
  // Built on first use and kept, so both functions give the same text.
  static const std::string text = std::string(access::text::kRefusalPrefix) +
                                  "plugin:window|set_title" +
                                  std::string(access::text::kRefusalSuffix);
  return text;
}
}  // namespace

json null_fulfill_params(const json& paused, const std::string& request_id) {
  // Made once: nothing of the shell's work is in the answer's time.
  static const auto canned = [] {
    auto response = [](std::vector<http::Header> headers, std::string body) {
      EngineResponse r;
      r.status = 200;
      r.reason = "OK";
      r.headers = std::move(headers);
      r.body = to_bytes(body);
      // Built with an empty id; each caller's id replaces it in a copy.
      return fulfill_params("", r);
    };
    std::map<std::string, json> out;
    out["refusal"] = response({{"Content-Type", "application/json"},
                               {"Kavri-Response", "error"},
                               {"Access-Control-Allow-Origin", "*"},
                               {"Access-Control-Expose-Headers", "Kavri-Response"}},
                              "\"" + refusal_text() + "\"");
    out["preflight"] = response({{"Access-Control-Allow-Headers", "*"},
                                 {"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Expose-Headers", "Kavri-Response"}},
                                "");
    out["file"] =
        response({{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/javascript"}},
                 std::string(4867, 'x'));
    return out;
  }();
  const auto request = paused.value("request", json::object());
  const std::string url = request.value("url", std::string());
  const char* which = url.find("://ipc.") == std::string::npos              ? "file"
                      : request.value("method", std::string()) == "OPTIONS" ? "preflight"
                                                                            : "refusal";
  // Copied, so the shared canned entry keeps its empty id.
  json params = canned.at(which);
  params["requestId"] = request_id;
  return params;
}

std::optional<std::string> null_reply_expression(std::string_view message) {
  constexpr std::string_view key = "\"error\":";
  const auto at = message.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // With no non-digit after the key, find_first_not_of gives npos and substr takes the rest of the
  // message; a non-digit right after the key leaves digits empty.
  const auto digits = message.substr(
      at + key.size(), message.find_first_not_of("0123456789", at + key.size()) - at - key.size());
  return "window.__KAVRI_INTERNALS__.runCallback(" + std::string(digits) + ", \"" + refusal_text() +
         "\")";
}

}  // namespace qb::shell::chromium
