// libFuzzer target for what the browser writes on the DevTools pipe: NUL framing
// (with the text form of request bodies dropped as it arrives), taking a body out
// of a paused request's text, and reading the paused request.
// The first byte picks where the input is cut into reads. Besides crashes it checks
// that framing does not depend on how the bytes are cut into reads, and that taking
// bodies out as they are read gives the requests that reading the messages whole does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/chromium/framing.hpp"
#include "shell/chromium/interception.hpp"

namespace {

using qb::shell::chromium::NulFramer;

std::vector<std::string> frame(std::string_view bytes, std::size_t step) {
  std::vector<std::string> out;
  NulFramer framer(/*drop_post_data_text=*/true);
  const auto collect = [&](std::string message) { out.push_back(std::move(message)); };
  for (std::size_t at = 0; at < bytes.size(); at += step)
    framer.feed(bytes.substr(at, step), collect);
  out.push_back("pending " + std::to_string(framer.pending()));
  return out;
}

// What the shell sees of one message: the request, if it is one.
std::string request_seen(const std::string& text, std::optional<qb::Bytes> body) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return "not an object";
  const auto params = json.find("params");
  if (params == json.end() || !params->is_object()) return "no params";
  const auto r = qb::shell::chromium::request_from_paused(*params, std::move(body));
  std::string out = r.method + '\n' + r.uri + '\n';
  for (const auto& h : r.headers) out += h.name + ": " + h.value + '\n';
  return out + std::string(qb::as_text(r.body));
}

std::vector<std::string> requests_taking(std::string_view bytes, std::size_t step) {
  std::vector<std::string> out;
  NulFramer framer(/*drop_post_data_text=*/true, /*take_post_data_entries=*/true);
  const auto collect = [&](std::string message) {
    auto body = framer.take_body();
    if (!body) body = qb::shell::chromium::take_post_data(message);
    out.push_back(request_seen(message, std::move(body)));
  };
  for (std::size_t at = 0; at < bytes.size(); at += step)
    framer.feed(bytes.substr(at, step), collect);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> messages = frame(bytes, bytes.size() + 1);
  if (frame(bytes, step) != messages) std::abort();
  messages.pop_back();

  std::vector<std::string> requests;
  for (std::string& message : messages) {
    auto body = qb::shell::chromium::take_post_data(message);
    requests.push_back(request_seen(message, std::move(body)));
  }
  if (requests_taking(bytes, step) != requests) std::abort();
  return 0;
}
