/*
 * Builds the scripts a page gets before its own code runs. Fixed script texts carry placeholder
 * names, and fill_template swaps each for a value. Most values first go through json_string, so
 * they enter the code as JS string literals. PluginRegistry::builtin registers the plugins in a
 * fixed order, some with a script and some with none. injection_list emits the presence script,
 * the IPC client, the identity script, the core script, each plugin script that is not empty, and
 * then the webview's own scripts, in that order.
 */
#include "bridge/scripts.hpp"

#include "access/access.hpp"
#include "bridge/bridge.hpp"
#include "bridge/js_sources.hpp"
#include "bridge/routing.hpp"
#include "bridge/transport.hpp"

namespace qb::bridge {

namespace {

// Constants the page sees; the platform facts are those of the Windows shell, whose
// contract the pages are written against.
constexpr std::string_view kOsName = "windows";
constexpr std::string_view kPathSeparator = "\\";
constexpr std::string_view kPathDelimiter = ";";
constexpr std::string_view kEventDispatcherName = "__internal_unstable_listeners_function_id__";
constexpr std::string_view kListenerTableName = "__internal_unstable_listeners_object_id__";
constexpr std::string_view kFreezeMarker = "/*__QB_FREEZE_PROTOTYPE__*/";

// Gives each plugin script its own function scope, so that top-level declarations of one plugin
// cannot clash with another's.
std::string wrap_in_function(std::string_view body) {
  std::string out = "(function () {\n";
  out.append(body);
  out.append("\n})();\n");
  return out;
}

// The freeze marker is always replaced: by the freeze script when asked, else by an empty string,
// so no marker text reaches the page. The pattern value is the dumped object
// {"pattern":"brownfield"}.
std::string core_script(bool freeze_prototype, bool use_https_scheme) {
  const nlohmann::json pattern = {{"pattern", "brownfield"}};
  return fill_template(
      js::text(js::core),
      {{kFreezeMarker,
        freeze_prototype ? std::string(js::text(js::freeze_prototype)) : std::string()},
       {"__QB_PROTOCOL_SCHEME__", json_string(use_https_scheme ? "https" : "http")},
       {"__QB_EVENT_DISPATCHER_NAME__", json_string(kEventDispatcherName)},
       {"__QB_LISTENER_TABLE_NAME__", json_string(kListenerTableName)},
       {"__QB_PATTERN__", pattern.dump()}});
}

}  // namespace

std::string fill_template(std::string_view tmpl,
                          std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // One pass over the template, so a value that happens to hold a placeholder name
  // is never substituted again.
  std::string out;
  out.reserve(tmpl.size() + 64);
  std::size_t pos = 0;
  // Each round takes the earliest occurrence of any placeholder at or after pos. For "a X b Y"
  // with X→"1" and Y→"2", the first round appends "a 1" and moves past X, the second appends " b
  // 2", and the tail is then empty. When two names start at the same place, the earlier one in the
  // list wins, because the test is strictly less.
  while (true) {
    std::size_t best = std::string_view::npos;
    const std::pair<std::string_view, std::string>* match = nullptr;
    for (const auto& v : values) {
      const std::size_t at = tmpl.find(v.first, pos);
      if (at < best) {
        best = at;
        match = &v;
      }
    }
    // No placeholder remains after pos, so the rest of the template is copied as is.
    if (match == nullptr) break;
    out.append(tmpl.substr(pos, best - pos)).append(match->second);
    pos = best + match->first.size();
  }
  out.append(tmpl.substr(pos));
  return out;
}

std::string ipc_client_script(std::string_view invoke_key) {
  return fill_template(js::text(js::ipc_client), {{"__QB_INVOKE_KEY__", json_string(invoke_key)},
                                                  {"__QB_OS_NAME__", json_string(kOsName)},
                                                  {"__QB_FETCH_CHANNEL_DATA_COMMAND__",
                                                   json_string(access::kChannelFetchCommand)}});
}

PluginRegistry PluginRegistry::builtin() {
  PluginRegistry r;
  r.add({"path", fill_template(js::text(js::plugin_path),
                               {{"__QB_PATH_SEP__", json_string(kPathSeparator)},
                                {"__QB_PATH_DELIMITER__", json_string(kPathDelimiter)}})});
  r.add({"event", fill_template(js::text(js::plugin_event), {{"__QB_LISTENER_TABLE_NAME__",
                                                              json_string(kListenerTableName)}})});
  r.add({"window", std::string(js::text(js::plugin_window))});
  // These plugins are registered with no script, so find succeeds for them but injection_list
  // injects nothing for them.
  for (std::string_view name : {"webview", "app", "resources", "image", "menu"}) {
    r.add({std::string(name), {}});
  }
  // Registered so that route's lookup of the channel plugin succeeds; it has no script of its own.
  r.add({std::string(kChannelPlugin), {}});
  return r;
}

// A linear search; if two plugins shared a name, the first one registered would be returned.
const Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<InitScript> Bridge::injection_list(std::string_view window_label,
                                               std::string_view webview_label,
                                               bool use_https_scheme,
                                               std::span<const InitScript> webview_scripts) const {
  std::vector<InitScript> list;
  list.push_back({std::string(js::text(js::presence)), true});
  list.push_back({ipc_client_script(invoke_key_), true});
  list.push_back({fill_template(js::text(js::identity),
                                {{"__QB_WINDOW_LABEL__", json_string(window_label)},
                                 {"__QB_WEBVIEW_LABEL__", json_string(webview_label)}}),
                  true});
  list.push_back({core_script(freeze_prototype_, use_https_scheme), true});
  // Plugin scripts are injected in registry order, which is the order builtin adds them.
  for (const auto& plugin : plugins_.plugins()) {
    if (!plugin.script.empty()) list.push_back({wrap_in_function(plugin.script), true});
  }
  // The slot for global API scripts is empty in this program.
  list.insert(list.end(), webview_scripts.begin(), webview_scripts.end());
  return list;
}

}  // namespace qb::bridge
