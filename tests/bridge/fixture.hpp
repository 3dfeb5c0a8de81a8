#pragma once
// A bridge with this program's data and webviews that record what the bridge asks of it.
#include <optional>
#include <string>
#include <vector>

#include "access/access_data.hpp"
#include "bridge/bridge.hpp"

namespace qb::bridge::testing {

inline constexpr std::string_view kKey = "rW(3v&NkT!m0@<x9Lq.Z";  // 20 characters of Z85

class RecordingWebviews : public WebviewAccess {
 public:
  bool has_webview(std::string_view label) const override { return label == "main"; }
  void evaluate_script(std::string_view label, std::string_view frame,
                       std::string script) override {
    scripts.push_back({std::string(label), std::string(frame), std::move(script)});
  }
  struct Evaluated {
    std::string label;
    std::string frame;
    std::string script;
  };
  std::vector<Evaluated> scripts;
};

struct BridgeFixture {
  access::AccessData access;
  PluginRegistry plugins = PluginRegistry::builtin();
  ChannelDataIpcQueue queue;
  Bridge bridge{std::string(kKey), access, false, plugins, queue};
  RecordingWebviews webviews;

  // Every reply the custom protocol gave for one request (normally exactly one).
  struct Outcome {
    bool answered_by_return = false;
    std::vector<http::Response> replies;
  };
  Outcome ipc(http::Request request, std::string_view label = "main") {
    Outcome out;
    out.answered_by_return = bridge.handle_ipc_request(
        webviews, label, std::move(request),
        [&out](http::Response r) { out.replies.push_back(std::move(r)); });
    return out;
  }
};

inline std::string body_text(const http::Response& r) {
  return std::string(as_text(r.body));
}
inline std::string header(const http::Response& r, std::string_view name) {
  const std::string* v = r.headers.find(name);
  return v ? *v : std::string("<absent>");
}

// A request as the page client sends it, from the remote business site.
inline http::Request invocation(std::string uri, std::string body = "{}") {
  http::Request r;
  r.method = "POST";
  r.uri = std::move(uri);
  r.headers = {{"Content-Type", "application/json"},
               {"Kavri-Callback", "1"},
               {"Kavri-Error", "2"},
               {"Kavri-Invoke-Key", std::string(kKey)},
               {"Origin", "https://erp.quillbrook.app"}};
  r.body = to_bytes(body);
  return r;
}

}  // namespace qb::bridge::testing
