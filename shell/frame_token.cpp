#include "shell/frame_token.hpp"

#include <charconv>

namespace qb::shell {

std::string frame_token(std::uint64_t generation, std::string_view frame) {
  std::string token = std::to_string(generation);
  token += ':';
  token += frame;
  return token;
}

std::optional<std::string> frame_of_token(std::string_view token, std::uint64_t generation) {
  if (token.empty()) return std::string();
  const auto colon = token.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::uint64_t made_in = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + colon, made_in);
  if (error != std::errc() || end != token.data() + colon || made_in != generation)
    return std::nullopt;
  return std::string(token.substr(colon + 1));
}

}  // namespace qb::shell
