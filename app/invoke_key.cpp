/*
 * Draws 16 random bytes and encodes them as Z85, where every 4 bytes become 5 characters, giving a
 * 20-character key.
 */
#include "app/invoke_key.hpp"

#include <array>

#include "base/fatal.hpp"
#include "base/random.hpp"
#include "base/z85.hpp"

namespace qb::app {

std::string generate_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto r = os_random(bytes); !r) fatal("unable to generate the invoke key: " + r.error());
  auto key = z85::encode(bytes);
  if (!key) fatal(key.error());
  return *key;
}

}  // namespace qb::app
