#include "shell/win32/webview2/view.hpp"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/custom_protocols.hpp"
#include "shell/engine_settings.hpp"
#include "shell/win32/strings.hpp"
#include "shell/win32/webview2/awaited.hpp"
#include "shell/win32/webview2/conversions.hpp"

namespace qb::shell::win32 {
extern const std::span<const std::uint8_t> message_port_js;
extern const std::span<const std::uint8_t> frame_guard_js;
}  // namespace qb::shell::win32

namespace qb::webview2 {

using shell::win32::frame_guard_js;
using shell::win32::message_port_js;
using shell::win32::widen;

std::expected<ComPtr<Controller>, std::string> make_controller(shell::EventLoop& loop,
                                                               Environment* environment,
                                                               HWND container,
                                                               const shell::ViewDesc& desc,
                                                               const View& v) {
  auto state = std::make_shared<Awaited<ComPtr<Controller>>>();
  // Set once the set-up no longer waits for this controller (its window went).
  auto abandoned = std::make_shared<bool>(false);
  auto handler = Handler<HRESULT, Controller*>::make(
      kControllerCompleted, [state, abandoned](HRESULT hr, Controller* controller) {
        state->done = true;
        state->hr = hr;
        if (SUCCEEDED(hr) && controller) {
          auto made = ComPtr<Controller>::retain(controller);
          // Made for a window that has gone: nobody will use it.
          if (*abandoned) {
            (void)made.call(&ControllerVtbl::Close);
          } else {
            state->value = std::move(made);
          }
        }
        return S_OK;
      });
  auto env = ComPtr<Environment>::retain(environment);
  const auto background = default_background(desc.window, desc.webview);
  // Controller options exist from Environment10 on; an older runtime gets a plain
  // controller, with the background applied afterwards only.
  if (auto env10 = env.query<Environment10>()) {
    ComPtr<ControllerOptions> options;
    if (auto made = checked(
            env10.call(&EnvironmentVtbl::CreateCoreWebView2ControllerOptions, options.put()));
        !made)
      return std::unexpected(made.error());
    if (auto set = checked(options.call(&ControllerOptionsVtbl::put_IsInPrivateModeEnabled,
                                        desc.webview.private_profile ? TRUE : FALSE));
        !set)
      return std::unexpected(set.error());
    if (auto options3 = options.query<ControllerOptions3>(); options3 && background) {
      if (auto set = checked(
              options3.call(&ControllerOptionsVtbl::put_DefaultBackgroundColor, *background));
          !set)
        return std::unexpected(set.error());
    }
    if (auto started = checked(env10.call(&EnvironmentVtbl::CreateCoreWebView2ControllerWithOptions,
                                          container, options.get(), handler.get()));
        !started)
      return std::unexpected(started.error());
  } else if (auto started = checked(env.call(&EnvironmentVtbl::CreateCoreWebView2Controller,
                                             container, handler.get()));
             !started) {
    return std::unexpected(started.error());
  }
  if (auto answered = await(loop, state, [&v] { return v.gone(); }); !answered) {
    *abandoned = true;
    // Came, but for a window that went while the answer was on its way.
    if (state->value) (void)state->value.call(&ControllerVtbl::Close);
    return std::unexpected(answered.error());
  }
  if (!state->value) return std::unexpected(error_text(E_POINTER));
  return std::move(state->value);
}

namespace {

// A row's value through the settings version `Version`, whose put_ takes it (on/off
// or a text); a runtime without that version keeps its own value for the row.
template <class Version>
HRESULT put_setting(const ComPtr<Settings>& settings,
                    HRESULT (STDMETHODCALLTYPE* SettingsVtbl::*method)(void*, BOOL),
                    const shell::SettingValue& value) {
  const auto* on = std::get_if<bool>(&value);
  if (on == nullptr) return S_OK;  // the engine's own
  auto versioned = settings.query<Version>();
  return versioned ? versioned.call(method, *on ? TRUE : FALSE) : S_OK;
}
template <class Version>
HRESULT put_setting(const ComPtr<Settings>& settings,
                    HRESULT (STDMETHODCALLTYPE* SettingsVtbl::*method)(void*, LPCWSTR),
                    const shell::SettingValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return S_OK;
  auto versioned = settings.query<Version>();
  return versioned ? versioned.call(method, widen(*text).c_str()) : S_OK;
}

// The preferred colour scheme lives in the webview's profile.
HRESULT put_color_scheme(const ComPtr<WebView>& webview, const shell::SettingValue& value) {
  const auto* theme = std::get_if<shell::Theme>(&value);
  if (theme == nullptr) return S_OK;
  auto w13 = webview.query<WebView13>();
  if (!w13) return S_OK;
  ComPtr<Profile> profile;
  HRESULT hr = w13.call(&WebViewVtbl::get_Profile, profile.put());
  if (SUCCEEDED(hr) && profile)
    hr = profile.call(&ProfileVtbl::put_PreferredColorScheme,
                      *theme == shell::Theme::Dark ? kColorSchemeDark : kColorSchemeLight);
  return hr;
}

// Every row of the settings table, in its order, each through the interface its
// WebView2 column names.
std::expected<void, std::string> apply_settings(View& v) {
  ComPtr<Settings> settings;
  if (auto got = checked(v.webview.call(&WebViewVtbl::get_Settings, settings.put())); !got)
    return got;
  if (!settings) return std::unexpected(error_text(E_POINTER));
  const shell::WebviewDesc& d = v.desc.webview;
  // Every row is tried; the first failure is the one reported.
  HRESULT first = S_OK;
  auto put = [&first](HRESULT hr) {
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
  };
  auto value = [&d](shell::EngineSettingId id) { return shell::engine_setting(id).value(d); };
#define QB_PUT(version, name)                                   \
  put(put_setting<version>(settings, &SettingsVtbl::put_##name, \
                           value(shell::EngineSettingId::name)));
#define QB_APPLY_Settings(name) QB_PUT(Settings, name)
#define QB_APPLY_Settings2(name) QB_PUT(Settings2, name)
#define QB_APPLY_Settings4(name) QB_PUT(Settings4, name)
#define QB_APPLY_Settings5(name) QB_PUT(Settings5, name)
#define QB_APPLY_Settings6(name) QB_PUT(Settings6, name)
#define QB_APPLY_Settings9(name) QB_PUT(Settings9, name)
#define QB_APPLY_Profile(name) \
  put(put_color_scheme(v.webview, value(shell::EngineSettingId::name)));
#define QB_APPLY_Carried(name)
#define QB_ENGINE_SETTING(name, value_, main, webview2, chromium) QB_APPLY_##webview2(name)
#include "shell/engine_settings.def"
#undef QB_ENGINE_SETTING
#undef QB_APPLY_Carried
#undef QB_APPLY_Profile
#undef QB_APPLY_Settings9
#undef QB_APPLY_Settings6
#undef QB_APPLY_Settings5
#undef QB_APPLY_Settings4
#undef QB_APPLY_Settings2
#undef QB_APPLY_Settings
#undef QB_PUT
  return checked(first);
}

std::string_view text_of(std::span<const std::uint8_t> file) {
  return {reinterpret_cast<const char*>(file.data()), file.size()};
}

// The script, to run only in the documents whose requests the engine passes to the
// shell when its filters have no source kinds: the top-level one and frames of its
// origin.
std::string for_seen_frames_only(std::string_view script) {
  constexpr std::string_view kPlaceholder = "__QB_GUARDED_SCRIPT__;";
  const std::string_view guard = text_of(frame_guard_js);
  const auto at = guard.find(kPlaceholder);
  std::string out(guard.substr(0, at));
  out.append("\n").append(script).append("\n");
  out.append(guard.substr(at + kPlaceholder.size()));
  return out;
}

std::expected<void, std::string> add_scripts(shell::EventLoop& loop, View& v) {
  std::vector<std::string> texts{std::string(text_of(message_port_js))};
  for (const auto& script : v.desc.page.init_scripts) texts.push_back(script);
  const bool every_frame_seen = static_cast<bool>(v.webview.query<WebView22>());
  std::vector<std::wstring> scripts;
  for (const auto& text : texts)
    scripts.push_back(widen(every_frame_seen ? text : for_seen_frames_only(text)));
  // Added one after another, each once the engine has taken the one before, so
  // they run in this order in every document.
  for (const auto& script : scripts) {
    auto state = std::make_shared<Awaited<bool>>();
    auto handler =
        Handler<HRESULT, LPCWSTR>::make(kAddScriptCompleted, [state](HRESULT hr, LPCWSTR) {
          state->done = true;
          state->hr = hr;
          return S_OK;
        });
    if (auto added = checked(v.webview.call(&WebViewVtbl::AddScriptToExecuteOnDocumentCreated,
                                            script.c_str(), handler.get()));
        !added)
      return added;
    if (auto answered = await(loop, state, [&v] { return v.gone(); }); !answered) return answered;
  }
  return {};
}

std::expected<void, std::string> add_filters(View& v) {
  auto w22 = v.webview.query<WebView22>();
  for (const auto& route : v.desc.page.protocols) {
    const std::wstring pattern =
        widen(shell::engine_pattern(route.name, v.desc.webview.use_https_scheme));
    // With source kinds, workers' requests come too; without, documents' only.
    const HRESULT hr =
        w22 ? w22.call(&WebViewVtbl::AddWebResourceRequestedFilterWithRequestSourceKinds,
                       pattern.c_str(), int{kResourceContextAll}, int{kSourceKindsAll})
            : v.webview.call(&WebViewVtbl::AddWebResourceRequestedFilter, pattern.c_str(),
                             int{kResourceContextAll});
    if (auto added = checked(hr); !added) return added;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> build(shell::EventLoop& loop, View& v,
                                       const AddHandlers& add_handlers) {
  // Made here unless the caller made it already.
  if (!v.controller) {
    auto controller =
        make_controller(loop, v.environment->environment.get(), v.container, v.desc, v);
    if (!controller) return std::unexpected(controller.error());
    v.controller = std::move(*controller);
  }
  // From here on a failure closes the controller again, unless closing the window
  // did that already (and let go of it).
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    if (v.controller) {
      v.events.remove_all();
      (void)v.controller.call(&ControllerVtbl::Close);
    } else {
      v.events.forget();
    }
    v.controller.reset();
    v.webview.reset();
    return std::unexpected(std::move(why));
  };

  RECT bounds{};
  GetClientRect(v.container, &bounds);
  if (auto set = checked(v.controller.call(&ControllerVtbl::put_Bounds, bounds)); !set)
    return fail(set.error());
  // Hidden while the window is minimised, as the window shell keeps it then.
  const BOOL visible = IsIconic(GetAncestor(v.container, GA_ROOT)) ? FALSE : TRUE;
  if (auto set = checked(v.controller.call(&ControllerVtbl::put_IsVisible, visible)); !set)
    return fail(set.error());
  // Again through the controller, for runtimes whose controller options have no
  // background.
  if (auto background = default_background(v.desc.window, v.desc.webview)) {
    if (auto controller2 = v.controller.query<Controller2>()) {
      if (auto set =
              checked(controller2.call(&ControllerVtbl::put_DefaultBackgroundColor, *background));
          !set)
        return fail(set.error());
    }
  }
  // Where the shell takes the drags itself, a file dropped on a window of the engine's
  // that belongs to its browser process (whose drop target the shell cannot replace)
  // must not open in the page either. A runtime without the switch has only the
  // shell's target.
  if (v.desc.webview.drag_drop) {
    if (auto controller4 = v.controller.query<Controller4>())
      (void)controller4.call(&ControllerVtbl::put_AllowExternalDrop, FALSE);
  }
  if (auto got = checked(v.controller.call(&ControllerVtbl::get_CoreWebView2, v.webview.put()));
      !got)
    return fail(got.error());
  if (!v.webview) return fail(error_text(E_POINTER));

  if (auto done = apply_settings(v); !done) return fail(done.error());
  if (auto done = add_handlers(v); !done) return fail(done.error());
  if (auto done = add_scripts(loop, v); !done) return fail(done.error());
  if (auto done = add_filters(v); !done) return fail(done.error());

  v.host->children_created(v.window_label);
  const std::string& url = v.desc.webview.url;
  if (!url.empty() && url != "about:blank") {
    if (auto went = checked(v.webview.call(&WebViewVtbl::Navigate, widen(url).c_str())); !went)
      return fail(went.error());
  }
  return {};
}

}  // namespace qb::webview2
