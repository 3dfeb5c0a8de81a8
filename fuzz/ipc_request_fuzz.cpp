// libFuzzer target for decoding a request of the "ipc" custom protocol.
// Input: the request URL on the first line, then "Name: value" header lines up to
// an empty line, then the body. Besides crashes it checks that a decoded call
// carries what the request said: the command of its URL, the invoke key and ids
// of its headers, and all of its headers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/transport.hpp"

namespace {

std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qb::http::Request request;
  request.method = "POST";
  request.uri = std::string(take_line(text));
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.append(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = qb::to_bytes(text);

  const qb::http::Request sent = request;
  const auto call = qb::bridge::decode_ipc_request(std::move(request));
  if (!call) return 0;
  const std::string* key = sent.headers.find("Kavri-Invoke-Key");
  const std::string* callback = sent.headers.find("Kavri-Callback");
  const std::string* error = sent.headers.find("Kavri-Error");
  if (key == nullptr || *key != call->invoke_key) std::abort();
  if (callback == nullptr || qb::bridge::parse_u32(*callback) != call->callback) std::abort();
  if (error == nullptr || qb::bridge::parse_u32(*error) != call->error) std::abort();
  if (call->command != qb::bridge::command_from_uri(sent.uri)) std::abort();
  if (!(call->headers == sent.headers) || !call->url) std::abort();
  return 0;
}
