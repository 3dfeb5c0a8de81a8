#include "shell/chromium/interception.hpp"

#include "shell/chromium/base64.hpp"

namespace qb::shell::chromium {

using json = nlohmann::json;

http::Request request_from_paused(const json& params) {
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
  if (auto entries = req->find("postDataEntries"); entries != req->end() && entries->is_array()) {
    for (const auto& e : *entries) {
      if (!e.is_object()) continue;
      auto bytes = e.find("bytes");
      if (bytes != e.end() && bytes->is_string()) base64_decode_append(bytes->get_ref<const std::string&>(), request.body);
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
