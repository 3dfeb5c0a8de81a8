#include "shell/chromium/target_setup.hpp"

#include "shell/chromium/page_port.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/engine_settings.hpp"

namespace qb::shell::chromium {

namespace {

// The rows of the settings table this engine applies to a page's document. The
// user agent is every target's (workers' too, in target_setup); the keyboard and
// wheel rows are the port script's (page_port.cpp).
void append_settings(const WebviewDesc& w, std::vector<Command>& out) {
  using Id = EngineSettingId;
  for (const auto& row : kEngineSettings) {
    if (row.chromium != SettingUse::Applied) continue;
    const SettingValue value = row.value(w);
    switch (row.id) {
      case Id::IsScriptEnabled:
        if (!std::get<bool>(value))
          out.push_back({"Emulation.setScriptExecutionDisabled", {{"value", true}}});
        break;
      case Id::PreferredColorScheme:
        if (const auto* theme = std::get_if<Theme>(&value))
          out.push_back(
              {"Emulation.setEmulatedMedia",
               {{"features",
                 nlohmann::json::array({{{"name", "prefers-color-scheme"},
                                         {"value", *theme == Theme::Dark ? "dark" : "light"}}})}}});
        break;
      case Id::UserAgent:
      case Id::IsZoomControlEnabled:
      case Id::IsPinchZoomEnabled:
      case Id::AreDevToolsEnabled:
        break;  // applied elsewhere, as said above
      default:
        break;  // carried
    }
  }
}

}  // namespace

using json = nlohmann::json;

json interception_patterns(const ViewDesc& desc) {
  json patterns = json::array();
  for (const auto& route : desc.page.protocols)
    patterns.push_back({{"urlPattern", engine_pattern(route.name, desc.webview.use_https_scheme)},
                        {"requestStage", "Request"}});
  return patterns;
}

std::vector<Command> target_setup(const std::string& type, const ViewDesc* desc) {
  std::vector<Command> out;
  const bool page_like = type == "page" || type == "iframe";
  const bool worker_like = type == "service_worker" || type == "shared_worker" || type == "worker";
  if (desc != nullptr && page_like) {
    const WebviewDesc& w = desc->webview;
    // Runtime stays enabled: bindings vanish on navigation otherwise.
    out.push_back({"Runtime.enable", json::object()});
    out.push_back({"Page.enable", json::object()});
    // Tells us when the renderer dies, so the page can be loaded again.
    out.push_back({"Inspector.enable", json::object()});
    out.push_back({"Runtime.addBinding", {{"name", kPortBinding}}});
    out.push_back({"Page.addScriptToEvaluateOnNewDocument", {{"source", port_script(w)}}});
    for (const auto& script : desc->page.init_scripts)
      out.push_back({"Page.addScriptToEvaluateOnNewDocument", {{"source", script}}});
    append_settings(w, out);
    if (w.transparent || w.background_color) {
      const Color c = w.transparent ? Color{0, 0, 0, 0} : *w.background_color;
      // The engine knows only opaque and fully transparent backgrounds.
      out.push_back(
          {"Emulation.setDefaultBackgroundColorOverride",
           {{"color",
             {{"r", c.red}, {"g", c.green}, {"b", c.blue}, {"a", c.alpha == 0 ? 0 : 1}}}}});
    }
    if (w.drag_drop) {
      // The shell's own drop target: drags inside the page are intercepted by the
      // browser, and every drag event is stopped before the page sees it.
      out.push_back({"Input.setInterceptDrags", {{"enabled", true}}});
      out.push_back(
          {"Runtime.addBinding", {{"name", kDropBinding}, {"executionContextName", kShellWorld}}});
      out.push_back({"Page.addScriptToEvaluateOnNewDocument",
                     {{"source", drop_guard_script()}, {"worldName", kShellWorld}}});
    }
  }
  if (desc != nullptr && (page_like || worker_like)) {
    if (desc->webview.user_agent)
      out.push_back({"Network.setUserAgentOverride", {{"userAgent", *desc->webview.user_agent}}});
    if (!desc->page.protocols.empty())
      out.push_back({"Fetch.enable", {{"patterns", interception_patterns(*desc)}}});
  }
  if (page_like || worker_like) {
    // Cross-site frames and workers inside this target attach as targets of their own.
    out.push_back({"Target.setAutoAttach",
                   {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}});
  }
  out.push_back({"Runtime.runIfWaitingForDebugger", json::object()});
  return out;
}

}  // namespace qb::shell::chromium
