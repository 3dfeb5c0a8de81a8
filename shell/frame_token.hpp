#pragma once
// The token an engine hands over with a web message to name the document it came
// from, and takes back to evaluate the reply there. Each engine the program starts
// (each browser process) is one generation, and the token carries it: a reply that
// arrives after the engine was started again reaches no document of the new one.
// The frame part is the engine's own name for the frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell {

[[nodiscard]] std::string frame_token(std::uint64_t generation, std::string_view frame);
// The frame inside `token` when it belongs to `generation`; nullopt for a token of
// another generation or one this engine did not make. An empty token is the current
// generation's top-level document.
[[nodiscard]] std::optional<std::string> frame_of_token(std::string_view token,
                                                        std::uint64_t generation);

}  // namespace qb::shell
