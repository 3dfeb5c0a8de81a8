// libFuzzer target for what the browser writes on the DevTools pipe: NUL framing
// (with the text form of request bodies dropped as it arrives), taking a body out
// of a paused request's text, and reading the paused request.
// The first byte picks where the input is cut into reads. Besides crashes it checks
// that framing does not depend on how the bytes are cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> messages = frame(bytes, bytes.size() + 1);
  if (frame(bytes, step) != messages) std::abort();
  messages.pop_back();

  for (std::string& message : messages) {
    auto body = qb::shell::chromium::take_post_data(message);
    const auto json = nlohmann::json::parse(message, nullptr, false);
    if (!json.is_object()) continue;
    if (auto params = json.find("params"); params != json.end() && params->is_object())
      (void)qb::shell::chromium::request_from_paused(*params, std::move(body));
  }
  return 0;
}
