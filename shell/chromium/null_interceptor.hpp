#pragma once
// The benchmarks' floor: canned answers in place of the shell's work, so a figure of
// the program can be set against the same browser, pipe and page doing nothing but
// answering. Built only where the test hooks are (QUILLBROOK_NULL_INTERCEPTOR=1).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell::chromium {

// Fetch.fulfillRequest parameters for a paused request of the shell's hosts: the
// refusal a remote page gets, the preflight's answer, or a file the size of /sw.js.
nlohmann::json null_fulfill_params(const nlohmann::json& paused, const std::string& request_id);

// The Runtime.evaluate expression that refuses a native message; nothing when the
// message names no error callback. Only the error callback's id is read, from its
// place in the message.
std::optional<std::string> null_reply_expression(std::string_view message);

}  // namespace qb::shell::chromium
