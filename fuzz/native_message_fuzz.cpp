// libFuzzer target for decoding a message of the native channel.
// Input: the address of the page that posted it on the first line, then the
// message. Besides crashes it checks that a decoded call has the command, ids and
// key the message names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = text.find('\n');
  const std::string_view page = text.substr(0, end);
  const std::string_view message =
      end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

  const auto call = qb::bridge::decode_native_message(message, page);
  if (!call) return 0;
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (!json.is_object()) std::abort();
  if (json.at("cmd") != call->command || json.at("callback") != call->callback ||
      json.at("error") != call->error || json.at("__KAVRI_INVOKE_KEY__") != call->invoke_key) {
    std::abort();
  }
  return 0;
}
