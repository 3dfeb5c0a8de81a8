#include "shell/window.hpp"

#include "shell/texts.hpp"

namespace qb::shell {

std::string initial_address(const app::WindowRecord& record) {
  struct Visitor {
    bool https;
    std::string operator()(const app::ExternalUrl& u) const { return u.url.href(); }
    std::string operator()(const app::CustomProtocolUrl& u) const {
      std::string href = u.url.href();
      return href == "about:blank" ? std::string() : href;
    }
    std::string operator()(const app::LocalPath& p) const {
      std::string_view path = p.path;
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      return std::string(https ? "https" : "http") + "://kavri.localhost/" + std::string(path);
    }
  };
  return std::visit(Visitor{record.useHttpsScheme}, record.url);
}

std::expected<void, std::string> create_window(Runtime& runtime, const app::WindowRecord& record,
                                               const WindowDeps& deps) {
  const std::string& label = record.label;
  if (runtime.label_taken(label)) return std::unexpected(std::string(kLabelTaken) + label);

  // Attributes first: a bad proxy creates nothing.
  auto args = browser_arguments(record);
  if (!args) return std::unexpected(args.error());

  auto app_data = local_app_data_folder(deps.env);
  if (!app_data) return std::unexpected(app_data.error());
  const auto folder = data_folder(record, deps.identifier, *app_data);

  Engine& engine = runtime.engine();
  if (!runtime.engine_available()) {
    engine.show_missing_engine_dialog();
    return std::unexpected(std::string(kWebviewRuntimeMissing));
  }

  if (auto made = ensure_folder(folder); !made) return std::unexpected(made.error());

  auto context = runtime.data_context(folder);
  if (!context->environment) {
    auto environment = engine.create_environment(EnvironmentOptions{
        .data_folder = folder,
        .browser_arguments = *args,
        .language = user_language(deps.env),
        .browser_extensions = record.browserExtensionsEnabled,
        .scroll_bar_style = record.scrollBarStyle,
    });
    if (!environment) return std::unexpected(std::string(kFailedToCreateWebview) + environment.error());
    context->environment = *environment;
  }

  PageSide page = deps.page_side ? deps.page_side(label, label, record) : PageSide{};
  for (const auto& route : page.protocols) runtime.record_protocol(*context, route.scheme);

  WebviewSpec desc{
      .window_label = label,
      .webview_label = label,
      .record = record,
      .init_scripts = std::move(page.init_scripts),
      .protocols = std::move(page.protocols),
      .use_https_scheme = record.useHttpsScheme,
      .on_message = std::move(page.on_message),
      .url = initial_address(record),
  };
  std::string url = desc.url;
  // Registered before the engine starts loading, so the first requests of the page
  // find their webview.
  runtime.add_window(WindowEntry{.label = label, .title = record.title, .record = record, .webview_label = label});
  runtime.add_webview(WebviewEntry{.label = label, .window_label = label, .url = url, .context = context});
  if (auto made = engine.create_webview(*context->environment, std::move(desc)); !made) {
    runtime.forget_window(label);
    return std::unexpected(std::string(kFailedToCreateWebview) + made.error());
  }
  return {};
}

}  // namespace qb::shell
