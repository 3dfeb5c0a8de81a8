/*
 * Keeps the windows and webviews by label and the browser-data contexts by folder, with every
 * member taking the one mutex so the bridge's threads and the loop each see a change whole.
 * Lookups return copies, so no caller holds a reference into a map that another thread may change.
 * A window entry names its webview by label, so forgetting the window or its view erases that
 * webview too.
 */
#include "shell/registry.hpp"

#include <algorithm>

#include "base/path.hpp"

namespace qb::shell {

bool Registry::label_taken(const std::string& label) const {
  std::lock_guard g(mutex_);
  return windows_.contains(label) || webviews_.contains(label);
}

void Registry::add_window(WindowEntry window) {
  std::lock_guard g(mutex_);
  // The key is a copy of its own, so it does not point into the entry being moved. A label already
  // present has its entry replaced.
  std::string label = window.label;
  windows_.insert_or_assign(std::move(label), std::move(window));
}

void Registry::add_webview(WebviewEntry webview) {
  std::lock_guard g(mutex_);
  std::string label = webview.label;
  webviews_.insert_or_assign(std::move(label), std::move(webview));
}

std::optional<WindowEntry> Registry::window(const std::string& label) const {
  std::lock_guard g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<WebviewEntry> Registry::webview(const std::string& label) const {
  std::lock_guard g(mutex_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}

bool Registry::has_webview(const std::string& label) const {
  std::lock_guard g(mutex_);
  return webviews_.contains(label);
}

std::vector<std::string> Registry::window_labels() const {
  std::lock_guard g(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// The count is taken after the erase: forgetting the only window returns 0, which Runtime takes as
// the signal to end the loop.
std::optional<std::size_t> Registry::forget_window(const std::string& label) {
  std::lock_guard g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  webviews_.erase(it->second.webview_label);
  windows_.erase(it);
  return windows_.size();
}

void Registry::forget_webview_of(const std::string& window_label) {
  std::lock_guard g(mutex_);
  auto it = windows_.find(window_label);
  if (it == windows_.end()) return;
  webviews_.erase(it->second.webview_label);
  it->second.webview_label.clear();
}

bool Registry::note_focus(const std::string& window_label, bool focused) {
  std::lock_guard g(mutex_);
  auto it = windows_.find(window_label);
  // An unknown window is reported as a change, so the happening is still handed on.
  if (it == windows_.end()) return true;
  // A second report of the same state is dropped here.
  if (it->second.focused == focused) return false;
  it->second.focused = focused;
  return true;
}

void Registry::forget_all() {
  std::lock_guard g(mutex_);
  webviews_.clear();
  windows_.clear();
}

void Registry::release() {
  std::lock_guard g(mutex_);
  webviews_.clear();
  windows_.clear();
  // Contexts stay in the map with their folder and protocols; only the engine environments are
  // dropped.
  for (auto& [_, context] : contexts_) context->environment.reset();
}

std::shared_ptr<BrowserDataContext> Registry::data_context(const std::string& folder) {
  std::lock_guard g(mutex_);
  // The key is the comparable form, so two spellings of one folder share one slot; `folder` keeps
  // the spelling asked for first.
  auto& slot = contexts_[path::comparable(folder)];
  if (!slot) {
    slot = std::make_shared<BrowserDataContext>();
    slot->folder = folder;
  }
  return slot;
}

bool Registry::record_protocol(BrowserDataContext& context, const std::string& name) {
  std::lock_guard g(mutex_);
  auto& list = context.protocols;
  // Linear search under the registry's lock; a name already listed is refused with false.
  if (std::find(list.begin(), list.end(), name) != list.end()) return false;
  list.push_back(name);
  return true;
}

}  // namespace qb::shell
