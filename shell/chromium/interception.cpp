#include "shell/chromium/interception.hpp"

#include "shell/chromium/base64.hpp"

namespace qb::shell::chromium {

using json = nlohmann::json;

namespace {

// The end of the JSON string whose first character is at `at`, escapes respected;
// npos when it does not end.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (;;) {
    const auto q = text.find_first_of("\"\\", at);
    if (q == std::string_view::npos) return q;
    if (text[q] == '"') return q;
    at = q + 2;
  }
}

}  // namespace

std::optional<Bytes> take_post_data(std::string& message) {
  // Inside a JSON string every quote is escaped, so this text can only be the key.
  constexpr std::string_view key = "\"postDataEntries\":[";
  const auto start = message.find(key);
  if (start == std::string::npos) return std::nullopt;
  const std::string_view text(message);
  std::size_t at = start + key.size();
  Bytes body;
  constexpr std::string_view entry = "{\"bytes\":\"";
  for (bool first = true;; first = false) {
    if (text.substr(at, 1) == "]") break;
    if (!first) {
      if (text.substr(at, 1) != ",") return std::nullopt;
      ++at;
    }
    if (text.substr(at, entry.size()) != entry) return std::nullopt;
    at += entry.size();
    const auto end = text.find('"', at);
    // Base64 holds no escapes; anything else is left to the parser.
    if (end == std::string_view::npos ||
        text.substr(at, end - at).find('\\') != std::string_view::npos)
      return std::nullopt;
    base64_decode_append(text.substr(at, end - at), body);
    at = end + 1;
    if (text.substr(at, 1) != "}") return std::nullopt;
    ++at;
  }
  // The entries become an empty list; the tail after them is small.
  message.erase(start + key.size(), at - (start + key.size()));
  // postData repeats the body as text: emptied the same way.
  constexpr std::string_view text_key = "\"postData\":\"";
  if (const auto p = message.find(text_key); p != std::string::npos) {
    const auto from = p + text_key.size();
    const auto end = string_end(message, from);
    if (end != std::string::npos) message.erase(from, end - from);
  }
  return body;
}

http::Request request_from_paused(const json& params, std::optional<Bytes> body) {
  http::Request request;
  const auto req = params.find("request");
  if (req == params.end() || !req->is_object()) return request;
  auto text = [&](const char* key, std::string fallback) {
    auto it = req->find(key);
    return it != req->end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  request.method = text("method", "GET");
  request.uri = text("url", "");
  if (auto h = req->find("headers"); h != req->end() && h->is_object()) {
    for (const auto& [name, value] : h->items())
      request.headers.append(name, value.is_string() ? value.get<std::string>() : value.dump());
  }
  if (body) {
    request.body = std::move(*body);
  } else if (auto entries = req->find("postDataEntries");
             entries != req->end() && entries->is_array()) {
    for (const auto& e : *entries) {
      if (!e.is_object()) continue;
      auto bytes = e.find("bytes");
      if (bytes != e.end() && bytes->is_string())
        base64_decode_append(bytes->get_ref<const std::string&>(), request.body);
    }
  } else if (auto data = req->find("postData"); data != req->end() && data->is_string()) {
    request.body = to_bytes(data->get_ref<const std::string&>());
  }
  return request;
}

json fulfill_params(const std::string& request_id, const EngineResponse& response) {
  json headers = json::array();
  for (const auto& h : response.headers) headers.push_back({{"name", h.name}, {"value", h.value}});
  return {{"requestId", request_id},
          {"responseCode", response.status},
          {"responsePhrase", response.reason},
          {"responseHeaders", std::move(headers)},
          {"body", base64_encode(response.body)}};
}

json refuse_params(const std::string& request_id) {
  return {{"requestId", request_id}, {"errorReason", "BlockedByClient"}};
}

}  // namespace qb::shell::chromium
