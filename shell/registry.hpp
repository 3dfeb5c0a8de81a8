#pragma once
// The windows and webviews that exist and the browser-data contexts they use. The
// bridge asks from its worker threads whether a webview is still there while the
// loop adds and removes them, so every member takes the registry's lock and hands
// out copies.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/engine.hpp"

namespace qb::shell {

// One per distinct browser data folder: the engine environment made by its first
// webview and reused by the others, and the custom protocols registered in it.
struct BrowserDataContext {
  std::string folder;
  std::shared_ptr<EngineEnvironment> environment;  // loop thread only
  std::vector<std::string> protocols;              // under the registry's lock
};

struct WindowEntry {
  std::string label;
  std::string title;
  std::string webview_label;  // empty once the page has closed its view
  // The last focus happening handed on. An engine may learn of one change twice
  // (the window's activation and its webview's keyboard focus); it counts once.
  std::optional<bool> focused;
};

struct WebviewEntry {
  std::string label;
  std::string window_label;
  std::string url;  // the address it was told to load
  std::shared_ptr<BrowserDataContext> context;
};

class Registry {
 public:
  // Window and webview labels share one name space.
  [[nodiscard]] bool label_taken(const std::string& label) const;
  void add_window(WindowEntry window);
  void add_webview(WebviewEntry webview);
  [[nodiscard]] std::optional<WindowEntry> window(const std::string& label) const;
  [[nodiscard]] std::optional<WebviewEntry> webview(const std::string& label) const;
  [[nodiscard]] bool has_webview(const std::string& label) const;
  [[nodiscard]] std::vector<std::string> window_labels() const;
  // Drops a window and its webview; the windows left, nothing when it was not there.
  // The caller decides what is reported: a creation that failed half-way reports
  // nothing, a window the engine destroyed may be the last.
  std::optional<std::size_t> forget_window(const std::string& label);
  // The page closed its view: the window stays, without one.
  void forget_webview_of(const std::string& window_label);
  // Records a focus change; false when the window already had that focus (an engine
  // reporting the same change twice). A window not known counts as a change.
  bool note_focus(const std::string& window_label, bool focused);
  // Every window and webview is gone with the engine.
  void forget_all();
  // The loop has ended: nothing is left, and no context keeps its engine environment.
  void release();

  // The context for a folder, made on first use; one context however the folder is
  // spelled.
  std::shared_ptr<BrowserDataContext> data_context(const std::string& folder);
  // Records protocol `name` in the context; false when it was already there.
  bool record_protocol(BrowserDataContext& context, const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, WindowEntry> windows_;
  std::map<std::string, WebviewEntry> webviews_;
  std::map<std::string, std::shared_ptr<BrowserDataContext>> contexts_;  // by path::comparable
};

}  // namespace qb::shell
