#pragma once
// Checking that a body is one JSON text without reading it into a value. The value of
// a large body costs many times its text (every number and string a node of its own),
// and no command of this program reads a body, so the transport only needs the verdict
// and, for a body the reader refuses, the reader's own message.
#include <optional>
#include <string>

#include "base/bytes.hpp"

namespace qb::bridge {

// True when `text` is certainly one JSON text that the JSON reader (nlohmann) accepts,
// found in one pass that holds nothing but the nesting of arrays and objects. False
// when it is not, and also for the few texts this pass leaves to the reader to judge: a
// leading byte-order mark, and a number whose value may be too large for a double.
[[nodiscard]] bool surely_json(ByteView text);

// The JSON reader's message for a text it refuses; nothing when it accepts the text.
// Goes through the reader's events and builds no value, so the message is the one a
// full parse gives.
[[nodiscard]] std::optional<std::string> json_failure(ByteView text);

}  // namespace qb::bridge
