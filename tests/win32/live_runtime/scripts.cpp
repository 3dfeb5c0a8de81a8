/*
 * Hands out the message-port script's bytes as the string message_port_script returns, copying all
 * of them.
 */
#include <cstdint>
#include <span>
#include <string>

#include "tests/win32/live_runtime/runtime.hpp"

namespace qb::live {

extern const std::span<const std::uint8_t> message_port_js;

std::string message_port_script() {
  return {reinterpret_cast<const char*>(message_port_js.data()), message_port_js.size()};
}

}  // namespace qb::live
