// The window's size: the viewport made the size asked for, and the size limits kept.
#include <utility>

#include "shell/chromium/engine_impl.hpp"

namespace qb::shell::chromium::engine {

// Asks the browser for the window that holds the target, then for the page's layout metrics, and
// passes both to place_window. Each answer arrives later, so the webview is looked up again by
// label and the alive flag and generation are checked before each step: an answer that comes after
// the engine, its generation or the webview has gone does nothing. A failed window answer stops
// here. A failed metrics answer still places the window, but with no metrics, so the border keeps
// its earlier value.
void ChromiumEngine::size_window(WebviewState& wv) {
  const std::string label = wv.desc.webview.label;
  const std::uint64_t generation = generation_;
  client_.send("Browser.getWindowForTarget", {{"targetId", wv.target_id}}, "",
               [this, alive = alive_, label, generation](std::expected<json, std::string> win) {
                 auto* w = *alive && generation == generation_ ? live_webview(label) : nullptr;
                 if (!win || w == nullptr || w->session.empty()) return;
                 client_.send("Page.getLayoutMetrics", json::object(), w->session,
                              [this, alive, label, generation,
                               win = *std::move(win)](std::expected<json, std::string> metrics) {
                                auto* view = *alive && generation == generation_
                                                 ? live_webview(label)
                                                 : nullptr;
                                if (view != nullptr)
                                  place_window(*view, win, metrics ? *metrics : json());
                              });
               });
}

void ChromiumEngine::place_window(WebviewState& wv, const json& win, const json& metrics) {
  wv.window_id = win.value("windowId", 0L);
  wv.have_window = true;
  const auto bounds = win.value("bounds", json::object());
  // The border is measured only when the viewport's size came back.
  if (metrics.is_object() && metrics.contains("cssLayoutViewport")) {
    const auto& vp = metrics["cssLayoutViewport"];
    wv.border = border_size({bounds.value("width", 0.0), bounds.value("height", 0.0)},
                            {vp.value("clientWidth", 0.0), vp.value("clientHeight", 0.0)});
  }
  const WindowDesc& w = wv.desc.window;
  // The window is made the asked-for client size plus the border, so the viewport ends up at the
  // asked size. For example, a width of 800 with a border width of 16 sets the window width to
  // 816.
  set_bounds(wv, {{"width", static_cast<long>(w.width + wv.border.width)},
                  {"height", static_cast<long>(w.height + wv.border.height)}});
  // Fullscreen wins over maximized, and either state is sent after the plain size.
  if (w.fullscreen) {
    set_bounds(wv, {{"windowState", "fullscreen"}});
  } else if (w.maximized) {
    set_bounds(wv, {{"windowState", "maximized"}});
  }
  // Runs a clamp that was asked for before the window id was known.
  if (wv.clamp_pending) {
    wv.clamp_pending = false;
    clamp_window(wv.desc.webview.label);
  }
}

void ChromiumEngine::set_bounds(const WebviewState& wv, json bounds) {
  client_.send("Browser.setWindowBounds",
               {{"windowId", wv.window_id}, {"bounds", std::move(bounds)}}, "");
}

void ChromiumEngine::clamp_window(const std::string& label) {
  auto* wv = live_webview(label);
  if (wv == nullptr) return;
  // There is no window id yet: the clamp is marked pending and place_window runs it.
  if (!wv->have_window) {
    wv->clamp_pending = true;
    return;
  }
  client_.send("Browser.getWindowBounds", {{"windowId", wv->window_id}}, "",
               [this, label](std::expected<json, std::string> r) {
                 auto* w = live_webview(label);
                 if (!r || w == nullptr) return;
                 const auto b = r->value("bounds", json::object());
                 // A maximized, minimized or fullscreen window is left alone.
                 if (b.value("windowState", std::string("normal")) != "normal") return;
                 const Size client{b.value("width", 0.0) - w->border.width,
                                   b.value("height", 0.0) - w->border.height};
                 // The bounds are set only when clamp_client_size gives back a size, which has the
                 // border added back on.
                 if (auto wanted = clamp_client_size(w->desc.window, client))
                   set_bounds(*w,
                              {{"width", static_cast<long>(wanted->width + w->border.width)},
                               {"height", static_cast<long>(wanted->height + w->border.height)}});
               });
}

}  // namespace qb::shell::chromium::engine
