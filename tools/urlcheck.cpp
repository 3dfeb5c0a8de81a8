// Command-line driver of the URL parser, for comparing it with other parsers.
// Reads one JSON array per line, [input] or [input, base], and writes one JSON
// object per line: {"ok":false} when the input (or its base) does not parse,
// otherwise the URL's getters (href, origin, protocol, username, password, host,
// hostname, port, pathname, search, hash).
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/url.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json out;
    const auto args = nlohmann::json::parse(line, nullptr, false);
    if (!args.is_array() || args.empty() || !args[0].is_string()) {
      out = {{"ok", false}, {"error", "bad request line"}};
    } else {
      const std::string input = args[0].get<std::string>();
      const auto url = args.size() > 1 && args[1].is_string()
                           ? qb::url::parse(input, args[1].get<std::string>())
                           : qb::url::parse(input);
      if (!url) {
        out = {{"ok", false}, {"error", url.error().message}};
      } else {
        out = {{"ok", true},
               {"href", url->href()},
               {"origin", url->origin()},
               {"protocol", url->protocol()},
               {"username", url->username},
               {"password", url->password},
               {"host", url->host_string()},
               {"hostname", url->hostname()},
               {"port", url->port_string()},
               {"pathname", url->pathname()},
               {"search", url->search()},
               {"hash", url->hash()}};
      }
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
