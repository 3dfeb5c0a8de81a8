#pragma once
// The pieces of the two transports, exposed for tests, benchmarks and fuzzing:
// decoding what arrives, and writing what goes back.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "bridge/bridge.hpp"

namespace qb::bridge {

// A decimal unsigned 32-bit number: one optional leading "+", then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// The command string of an "ipc" request: its path without the leading "/",
// percent-decoded, invalid UTF-8 replaced. `uri` may be absolute or just a path.
std::string command_from_uri(std::string_view uri);

// A POST of the "ipc" protocol as an invocation request, or the decoding message.
// Takes the request over: its body and headers move into the result.
[[nodiscard]] std::expected<InvocationRequest, std::string> decode_ipc_request(
    http::Request request);

// A native message as an invocation request, or the parser's message (without the
// "JSON error: " prefix).
[[nodiscard]] std::expected<InvocationRequest, std::string> decode_native_message(
    std::string_view message, std::string_view page_url);

// "ipc" replies. Every one carries the two CORS headers.
http::Response ipc_options_reply();
http::Response ipc_text_reply(std::uint16_t status, std::string_view text);
http::Response ipc_invocation_reply(InvocationReply reply);

// window.__KAVRI_INTERNALS__.runCallback(<id>, <json_text>)
std::string callback_script(std::uint32_t id, std::string_view json_text);
// The script that delivers `reply` on the native channel to the callback or error id.
std::string native_reply_script(std::uint32_t callback, std::uint32_t error,
                                const InvocationReply& reply);
// console.error("JSON error: " + message)
std::string console_error_script(std::string_view message);

// JSON text of a string; invalid UTF-8 is replaced rather than refused.
std::string json_string(std::string_view text);

}  // namespace qb::bridge
