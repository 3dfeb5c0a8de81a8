/*
 * Reads the full paths of files dropped on a page through three chained DevTools round trips:
 * evaluating the drop list in the given context, listing its own properties, then asking
 * DOM.getFileInfo for each entry. file_entry_ids picks the entries' object ids from that listing.
 * Paths gather in shared state and go to `done` once every file reply is in.
 */
#include "shell/chromium/dropped_files.hpp"

#include <memory>

#include "shell/chromium/page_port.hpp"

namespace qb::shell::chromium {

using json = nlohmann::json;

std::vector<std::string> file_entry_ids(const json& properties) {
  std::vector<std::string> ids;
  for (const auto& prop : properties.value("result", json::array())) {
    const std::string key = prop.value("name", std::string());
    const std::string id = prop.value("value", json::object()).value("objectId", std::string());
    // Only names made wholly of digits count: "0" and "1" pass, "length" is skipped, and so is any
    // entry without an objectId.
    if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && !id.empty())
      ids.push_back(id);
  }
  return ids;
}

void read_dropped_files(DevtoolsClient& client, const std::string& session, long context,
                        std::function<void(std::vector<std::string> paths)> done) {
  // The replies capture `client` by reference, so the client must outlive every reply of this
  // chain.
  client.send(
      "Runtime.evaluate", {{"expression", kDroppedFiles}, {"contextId", context}}, session,
      [&client, session, done = std::move(done)](std::expected<json, std::string> files) {
        const std::string list =
            files ? files->value("result", json::object()).value("objectId", std::string()) : "";
        // A failed evaluation or a result without an object id ends here, and `done` is never
        // called.
        if (list.empty()) return;
        client.send("Runtime.getProperties", {{"objectId", list}, {"ownProperties", true}}, session,
                    [&client, session, done](std::expected<json, std::string> props) {
                      if (!props) return;
                      const auto ids = file_entry_ids(*props);
                      // An empty list still answers: `done` gets an empty vector at once.
                      if (ids.empty()) return done({});
                      // Replies come in the order asked: the paths keep the list's order.
                      auto paths = std::make_shared<std::vector<std::string>>();
                      auto left = std::make_shared<std::size_t>(ids.size());
                      for (const auto& id : ids) {
                        client.send("DOM.getFileInfo", {{"objectId", id}}, session,
                                    [paths, left, done](std::expected<json, std::string> info) {
                                      // A failed lookup adds no path but still counts down, so
                                      // `done` runs anyway: three entries with one failure give
                                      // two paths.
                                      if (info)
                                        paths->push_back(info->value("path", std::string()));
                                      if (--*left == 0) done(std::move(*paths));
                                    });
                      }
                    });
      });
}

}  // namespace qb::shell::chromium
