/*
 * Translates a window record from the configuration into the shell's window and webview
 * descriptions, and derives the first address and the allowed origin. initial_address fills the
 * webview description's url, and allowed_origin reads that url back, turning the empty result
 * given for about:blank into about:blank again. The window description takes the application's
 * default icon, since the record passes none.
 */
#include "app/record_to_desc.hpp"

#include "assets/local_origin.hpp"

namespace qb::app {

std::string initial_address(const WindowRecord& record) {
  // The scheme choice travels in the visitor because only local paths depend on it.
  struct Visitor {
    bool https;
    std::string operator()(const ExternalUrl& u) const { return u.url.href(); }
    std::string operator()(const CustomProtocolUrl& u) const {
      std::string href = u.url.href();
      // An empty address makes the webview load nothing; allowed_origin then uses about:blank in
      // its place.
      return href == "about:blank" ? std::string() : href;
    }
    std::string operator()(const LocalPath& p) const {
      std::string_view path = p.path;
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      return std::string(https ? "https" : "http") + "://kavri.localhost/" + std::string(path);
    }
  };
  return std::visit(Visitor{record.useHttpsScheme}, record.url);
}

std::string allowed_origin(const shell::WebviewDesc& webview) {
  return assets::webview_origin(webview.url.empty() ? std::string_view("about:blank") : webview.url,
                                webview.use_https_scheme);
}

shell::WindowDesc window_desc(const WindowRecord& r, const Icon& icon) {
  shell::WindowDesc d{
      .label = r.label,
      .title = r.title,
      .width = r.width,
      .height = r.height,
      .min_width = r.minWidth,
      .min_height = r.minHeight,
      .max_width = r.maxWidth,
      .max_height = r.maxHeight,
      .x = r.x,
      .y = r.y,
      .center = r.center,
      .overflow_margin_width = {},
      .overflow_margin_height = {},
      .resizable = r.resizable,
      .maximizable = r.maximizable,
      .minimizable = r.minimizable,
      .closable = r.closable,
      .fullscreen = r.fullscreen,
      .maximized = r.maximized,
      .visible = r.visible,
      .focus = r.focus,
      .focusable = r.focusable,
      .decorations = r.decorations,
      .transparent = r.transparent,
      .shadow = r.shadow,
      .always_on_top = r.alwaysOnTop,
      .always_on_bottom = r.alwaysOnBottom,
      .skip_taskbar = r.skipTaskbar,
      .content_protected = r.contentProtected,
      .visible_on_all_workspaces = r.visibleOnAllWorkspaces,
      .window_class = r.windowClassname,
      .theme = r.theme,
      .background_color = r.backgroundColor,
      .parent = r.parent,
      .icon = icon,
  };
  // preventOverflow absent or false leaves both margins unset; true means a zero margin on both
  // sides; a Margin value supplies its own width and height.
  if (r.preventOverflow) {
    if (const auto* margin = std::get_if<Margin>(&*r.preventOverflow)) {
      d.overflow_margin_width = margin->width;
      d.overflow_margin_height = margin->height;
    } else if (std::get<bool>(*r.preventOverflow)) {
      d.overflow_margin_width = 0;
      d.overflow_margin_height = 0;
    }
  }
  return d;
}

shell::WebviewDesc webview_desc(const WindowRecord& r) {
  // javascriptDisabled is the one field inverted; the others copy across under the shell's names.
  return shell::WebviewDesc{
      .label = r.label,
      .url = initial_address(r),
      .user_agent = r.userAgent,
      .drag_drop = r.dragDropEnabled,
      .javascript = !r.javascriptDisabled,
      .private_profile = r.incognito,
      .zoom_hotkeys = r.zoomHotkeysEnabled,
      .general_autofill = r.generalAutofillEnabled,
      .theme = r.theme,
      .background_color = r.backgroundColor,
      .transparent = r.transparent,
      .use_https_scheme = r.useHttpsScheme,
      .additional_browser_args = r.additionalBrowserArgs,
      .proxy = r.proxyUrl,
      .browser_extensions = r.browserExtensionsEnabled,
      .scroll_bar_style = r.scrollBarStyle,
      .data_directory = r.dataDirectory,
  };
}

}  // namespace qb::app
