#include "shell/window.hpp"

#include "shell/texts.hpp"

namespace qb::shell {

namespace {

// A failure, unless the window was closed or the program asked to end meanwhile:
// then the engine's error (an answer that never came, a window that went) is only
// what closing it did.
std::unexpected<WindowError> failure(Runtime& runtime, const std::string& label, std::string text) {
  const bool closed = runtime.loop().quit_requested() || !runtime.registry().window(label);
  return std::unexpected(
      WindowError{.kind = closed ? WindowError::Kind::Closed : WindowError::Kind::Failed,
                  .text = std::move(text)});
}
std::unexpected<WindowError> failed(std::string text) {
  return std::unexpected(WindowError{.kind = WindowError::Kind::Failed, .text = std::move(text)});
}

}  // namespace

std::expected<void, WindowError> create_window(Runtime& runtime, const WindowDesc& window,
                                               const WebviewDesc& webview, const WindowDeps& deps) {
  if (runtime.registry().label_taken(window.label))
    return failed(std::string(kLabelTaken) + window.label);
  if (window.label != webview.label && runtime.registry().label_taken(webview.label))
    return failed(std::string(kLabelTaken) + webview.label);

  // Attributes first: a bad proxy creates nothing.
  auto args = browser_arguments(webview);
  if (!args) return failed(args.error());

  // The native window first, shown at once; the engine's cold start follows. It is
  // registered straight away so that closing it while the engine starts ends the
  // program instead of being ignored.
  Engine& engine = runtime.engine();
  if (auto opened = engine.open_window(window); !opened) {
    std::string text(kFailedToCreateWindow);
    if (!opened.error().empty()) text += ": " + opened.error();
    return failed(text);
  }
  runtime.registry().add_window(WindowEntry{.label = window.label,
                                            .title = window.title,
                                            .webview_label = webview.label,
                                            .focused = std::nullopt});
  // A failure before the webview exists takes the window away again.
  auto abandon = [&](std::string text) -> std::expected<void, WindowError> {
    auto why = failure(runtime, window.label, std::move(text));
    runtime.registry().forget_window(window.label);
    engine.close_window(window.label);
    return why;
  };

  if (!runtime.engine_available()) {
    engine.show_missing_engine_dialog();
    // A failure whatever happened meanwhile: without an engine nothing can open.
    runtime.registry().forget_window(window.label);
    engine.close_window(window.label);
    return failed(std::string(kWebviewRuntimeMissing));
  }

  // The data folder is settled once the window is up: on Windows, asking where the
  // user's application data lives loads the system's shell library, which the
  // window does not need.
  auto app_data = deps.app_data ? deps.app_data() : local_app_data_folder(deps.env);
  if (!app_data) return abandon(app_data.error());
  const auto folder = data_folder(webview, deps.identifier, *app_data);
  if (auto made = ensure_folder(folder); !made) return abandon(made.error());

  auto context = runtime.registry().data_context(folder);
  if (!context->environment) {
    auto environment = engine.create_environment(EnvironmentOptions{
        .data_folder = folder,
        .browser_arguments = *args,
        .language = user_language(deps.env),
        .browser_extensions = webview.browser_extensions,
        .scroll_bar_style = webview.scroll_bar_style,
    });
    if (!environment) return abandon(std::string(kFailedToCreateWebview) + environment.error());
    context->environment = *environment;
  }
  // Closed by the user while the engine was starting: nothing is left to put a
  // webview in.
  if (!runtime.registry().window(window.label))
    return failure(runtime, window.label, std::string(kFailedToCreateWindow));

  PageSide page = deps.page_side ? deps.page_side(window.label, webview) : PageSide{};
  for (const auto& route : page.protocols) runtime.registry().record_protocol(*context, route.name);

  // Registered before the engine starts loading, so the first requests of the page
  // find their webview.
  runtime.registry().add_webview(WebviewEntry{.label = webview.label,
                                              .window_label = window.label,
                                              .url = webview.url,
                                              .context = context});
  auto made = engine.create_webview(*context->environment, ViewDesc{
                                                               .window = window,
                                                               .webview = webview,
                                                               .page = std::move(page),
                                                           });
  if (!made) {
    std::string text = made.error().stage == CreateError::Stage::Window
                           ? std::string(kFailedToCreateWindow)
                           : std::string(kFailedToCreateWebview) + made.error().reason;
    if (made.error().stage == CreateError::Stage::Window && !made.error().reason.empty())
      text += ": " + made.error().reason;
    auto why = failure(runtime, window.label, std::move(text));
    runtime.registry().forget_window(window.label);
    return why;
  }
  return {};
}

}  // namespace qb::shell
