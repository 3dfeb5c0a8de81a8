#include "app/startup.hpp"

#include <cstdio>
#include <memory>
#include <variant>

#include "app/config.hpp"
#include "app/context.hpp"
#include "app/invoke_key.hpp"
#include "app/record_to_desc.hpp"
#include "assets/local_origin.hpp"
#include "base/fatal.hpp"
#include "base/path.hpp"
#include "bridge/bridge.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"

namespace qb::app {

namespace {

// The bridge reaches webviews through the runtime. Evaluations are posted to the
// loop, in order, and dropped once the loop has ended.
class RuntimeWebviews final : public bridge::WebviewAccess {
 public:
  explicit RuntimeWebviews(shell::Runtime& runtime) : runtime_(runtime) {}
  [[nodiscard]] bool has_webview(std::string_view label) const override {
    return runtime_.registry().has_webview(std::string(label));
  }
  // `frame` is the text of the token the engine gave the message (FrameToken::text).
  void evaluate_script(std::string_view label, std::string_view frame,
                       std::string script) override {
    auto token = shell::FrameToken::parse(frame);
    // A text no engine made names no frame: the reply reaches nothing.
    if (!token) return;
    runtime_.loop().post([&rt = runtime_, label = std::string(label), token = std::move(*token),
                          script = std::move(script)] {
      // A page or frame that is gone ignores the reply.
      (void)rt.engine().evaluate_script(label, token, script);
    });
  }

 private:
  shell::Runtime& runtime_;
};

// The process-wide objects the command groups and transports share.
struct Manager {
  std::shared_ptr<const ApplicationContext> context;
  std::string invoke_key;
  std::shared_ptr<bridge::PluginRegistry> plugins;
  std::shared_ptr<bridge::ChannelDataIpcQueue> channel_queue;
  std::shared_ptr<bridge::Bridge> bridge;
  std::shared_ptr<RuntimeWebviews> webviews;
};

shell::PageSide page_side(const Manager& m, const std::string& window_label,
                          const shell::WebviewDesc& webview) {
  shell::PageSide side;
  for (auto& script :
       m.bridge->injection_list(window_label, webview.label, webview.use_https_scheme, {}))
    side.init_scripts.push_back(std::move(script.text));

  // The origin of the address the webview really loads: a local path is loaded
  // from the local origin, whose origin its pages then have.
  const std::string origin = allowed_origin(webview);
  auto local = std::make_shared<const assets::LocalOriginHandler>(
      m.context->asset_bundle(), origin, m.context->config().localOriginHeaders);
  side.protocols.push_back(shell::CustomProtocol{
      .name = "kavri",
      .handler = [local](const std::string&, http::Request request,
                         shell::Responder respond) { local->handle(request, std::move(respond)); },
  });
  auto bridge = m.bridge;
  auto webviews = m.webviews;
  side.protocols.push_back(shell::CustomProtocol{
      .name = "ipc",
      .handler =
          [bridge, webviews](const std::string& label, http::Request request,
                             shell::Responder respond) {
            // A wrong invoke key gets no answer at all: the page's request stays open
            // until the page goes, exactly as if the shell never saw it.
            (void)bridge->handle_ipc_request(*webviews, label, std::move(request),
                                             std::move(respond));
          },
  });
  side.on_message = [bridge, webviews](const std::string& label, std::string message,
                                       std::string page_url, shell::FrameToken frame) {
    bridge->handle_native_message(*webviews, label, message, page_url, frame.text());
  };
  return side;
}

}  // namespace

int run(const Platform& platform) {
  Manager m;
  // The invoke key comes first: the page-side IPC script is filled with it.
  m.invoke_key = generate_invoke_key();

  // The application context, on a thread of its own with a large stack (building it
  // decompresses and checks the compiled-in data); this thread waits for it.
  std::shared_ptr<const ApplicationContext> context;
  if (!platform.run_on_context_thread([&context] { context = build_context(); }))
    fatal(kContextThreadFailed);
  m.context = context;

  // A fixed-runtime install names the engine's folder next to the executable; it must
  // be set before the runtime looks for an engine.
  const auto* fixed = std::get_if<FixedRuntime>(&context->config().webviewInstallMode);
  if (fixed != nullptr && !platform.engine_folder_variable.empty()) {
    const std::string& name = platform.engine_folder_variable;
    const std::string value = path::join(platform.executable_folder(), fixed->path);
    if (auto set = platform.set_env(name, value); !set)
      fatal("failed to set " + name + " to " + value + ": " + set.error());
  }

  // The runtime: the loop on this (main) thread, and its stores. It decides whether an
  // engine is installed, so it comes after the engine's folder is settled.
  auto created = shell::Runtime::create(platform.make_engine);
  if (!created) fatal(std::string(kRunFailed) + ": " + created.error());
  shell::Runtime& runtime = **created;
  m.webviews = std::make_shared<RuntimeWebviews>(runtime);

  // The command groups in their fixed order and the channel-data queue, which the
  // bridge keeps references to: the manager holds them for as long as the program
  // runs. None of the groups needs set-up here.
  m.channel_queue = std::make_shared<bridge::ChannelDataIpcQueue>();
  m.plugins = std::make_shared<bridge::PluginRegistry>(bridge::PluginRegistry::builtin());
  m.bridge = std::make_shared<bridge::Bridge>(m.invoke_key, context->access_data(),
                                              context->config().freezePrototype, *m.plugins,
                                              *m.channel_queue);

  auto window_deps = [&] {
    return shell::WindowDeps{
        .identifier = context->config().identifier,
        .env = platform.env,
        .app_data = platform.app_data,
        .page_side =
            [&m](const std::string& window_label, const shell::WebviewDesc& webview) {
              return page_side(m, window_label, webview);
            },
    };
  };

  // On the first ready, the configured windows, then the (empty) set-up hook: windows
  // need the running loop, so they are made from inside it.
  runtime.on_run_event([&](const shell::RunEvent& event) {
    if (!std::holds_alternative<shell::RunReady>(event)) return;
    const shell::WindowDeps deps = window_deps();
    for (const auto& record : context->config().windows) {
      if (!record.create) continue;
      auto made = shell::create_window(runtime, window_desc(record, context->default_window_icon()),
                                       webview_desc(record), deps);
      // Closed by the user or a signal while it was being made: the program is
      // simply ending, nothing failed.
      if (!made && made.error().kind == shell::WindowError::Kind::Closed) return;
      if (!made) fatal(std::string(kSetupFailed) + made.error().text);
    }
    runtime.mark_setup_done();
  });

  // A second start of the program on the same profile is handed to this one by the
  // engine: it gets its own set of windows here, under labels of their own.
  runtime.on_another_start([&] {
    const shell::WindowDeps deps = window_deps();
    for (auto record : context->config().windows) {
      if (!record.create) continue;
      const std::string base = record.label;
      for (int n = 2; runtime.registry().label_taken(record.label); ++n)
        record.label = base + "-" + std::to_string(n);
      // The running program carries on whatever happens to the extra window.
      if (auto made =
              shell::create_window(runtime, window_desc(record, context->default_window_icon()),
                                   webview_desc(record), deps);
          !made)
        std::fprintf(stderr, "quillbrook: another start could not open its window: %s\n",
                     made.error().text.c_str());
    }
  });

  if (platform.runtime_created) platform.runtime_created(runtime);
  // The loop runs until the last window is gone; the windows above come from its first
  // task.
  return runtime.run();
}

}  // namespace qb::app
