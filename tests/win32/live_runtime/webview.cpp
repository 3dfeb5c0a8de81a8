// The controller, the webview with its settings and profile, and controller
// creation on a page target of its own.
#include <cstdio>

#include "tests/win32/live_runtime/view.hpp"

namespace qb::live {

namespace {

int next_view = 1;

bool on(BOOL b) {
  return b != FALSE;
}

// A settings object made fresh by each get_Settings call, sharing the view through its shared_ptr,
// so every settings object of one view acts on the same View. Only script enablement and the user
// agent reach the browser; every other setter returns S_OK without changing anything.
struct SettingsObj : Com<SettingsObj, wv::SettingsVtbl> {
  std::shared_ptr<View> view;
  static const wv::SettingsVtbl* table() {
    static const wv::SettingsVtbl kTable = [] {
      auto v = make_table();
      // What Chromium can apply is applied; the rest is taken as set.
      v.put_IsScriptEnabled = [](void* p, BOOL enabled) -> HRESULT {
        View& view = *self(p)->view;
        // A closed view or an ended browser refuses the setter with kInvalidState and leaves the
        // stored setting as it was.
        if (!view.usable()) return kInvalidState;
        // The setting is kept on the view as well as sent, because send_all_pages only reaches the
        // sessions that exist at this moment.
        view.script_disabled = !on(enabled);
        // Goes to every page and iframe session of this view; the protocol takes "disabled", so
        // the flag is the inverse of `enabled`.
        view.send_all_pages("Emulation.setScriptExecutionDisabled", {{"value", !on(enabled)}});
        return S_OK;
      };
      v.put_IsStatusBarEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_AreDevToolsEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_AreDefaultContextMenusEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_IsZoomControlEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_UserAgent = [](void* p, LPCWSTR agent) -> HRESULT {
        View& view = *self(p)->view;
        if (!view.usable()) return kInvalidState;
        // Stored narrowed; every current page session gets the same override just below.
        view.user_agent = narrow(agent);
        view.send_all_pages("Network.setUserAgentOverride", {{"userAgent", view.user_agent}});
        return S_OK;
      };
      v.put_IsGeneralAutofillEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_IsPinchZoomEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_IsSwipeNavigationEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      v.put_IsNonClientRegionSupportEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
      return v;
    }();
    return &kTable;
  }
  // The interface ids this object is known by, built once into a function-local static on first
  // use.
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"e562e4f0-d7fa-43ac-8d71-c05150499f00", "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a",
               "fdb5ab74-af33-4854-84f0-0a631deb5eba", "cb56846c-4168-4d53-b04f-03b6d6796ff2",
               "183e7052-1d03-43a0-ab99-98e043b66b39", "11cb3acd-9bc8-43b8-83bf-f40753714f87",
               "488dc902-35ef-42d2-bc7d-94b65c4bc49c", "9e6b0e8f-86ad-4e81-8147-a9b5edb68650",
               "0528a73b-e92d-49f4-927a-e547dddaa37d"});
    return i;
  }
};

// A profile object made fresh by each get_Profile call; only the preferred color scheme reaches
// the browser.
struct ProfileObj : Com<ProfileObj, wv::ProfileVtbl> {
  std::shared_ptr<View> view;
  static const wv::ProfileVtbl* table() {
    static const wv::ProfileVtbl kTable = [] {
      auto v = make_table();
      v.put_PreferredColorScheme = [](void* p, int scheme) -> HRESULT {
        View& view = *self(p)->view;
        if (!view.usable()) return kInvalidState;
        // Dark sends "dark" and light sends "light"; any other scheme value sends an empty value
        // for prefers-color-scheme.
        const char* value = scheme == wv::kColorSchemeDark    ? "dark"
                            : scheme == wv::kColorSchemeLight ? "light"
                                                              : "";
        view.send_all_pages(
            "Emulation.setEmulatedMedia",
            {{"features", json::array({{{"name", "prefers-color-scheme"}, {"value", value}}})}});
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"79110ad3-cd5d-4373-8bc3-c60658f17a5f"});
    return i;
  }
};

}  // namespace

// The program's webview object for one view. At most one exists per view at a time, because
// get_CoreWebView2 reuses view->webview while it is set. When the object is destroyed the view
// forgets it, so the next get_CoreWebView2 makes a new one and webview_unknown gives null rather
// than the old pointer.
struct WebViewObj : Com<WebViewObj, wv::WebViewVtbl> {
  std::shared_ptr<View> view;
  ~WebViewObj() { view->webview = nullptr; }

  static View& of(void* p) { return *self(p)->view; }
  static const wv::WebViewVtbl* table() {
    static const wv::WebViewVtbl kTable = [] {
      auto v = make_table();
      // Each call makes a new SettingsObj on the same view; nothing is cached between calls.
      v.get_Settings = [](void* p, wv::Settings** out) -> HRESULT {
        auto* s = new SettingsObj;
        s->view = self(p)->view;
        *out = s->as<wv::Settings>();
        return S_OK;
      };
      v.get_Profile = [](void* p, wv::Profile** out) -> HRESULT {
        auto* s = new ProfileObj;
        s->view = self(p)->view;
        *out = s->as<wv::Profile>();
        return S_OK;
      };
      // Sent on the page's own session without waiting for a reply, so S_OK only means the command
      // went out, not that navigation began.
      v.Navigate = [](void* p, LPCWSTR uri) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        view.browser->devtools.send("Page.navigate", {{"url", narrow(uri)}}, view.session);
        return S_OK;
      };
      v.Reload = [](void* p) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        view.browser->devtools.send("Page.reload", json::object(), view.session);
        return S_OK;
      };
      // The script is recorded in view.scripts and also added to every page and iframe session
      // there now. Only the reply from the top session (view.session) completes the handler, with
      // that session's script identifier or E_FAIL. Replies from frame sessions are dropped, so
      // the handler is completed at most once.
      v.AddScriptToExecuteOnDocumentCreated = [](void* p, LPCWSTR script,
                                                 wv::Unknown* handler) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        auto done = keep_handler(handler, wv::kAddScriptCompleted);
        const std::string source = narrow(script);
        view.scripts.push_back(source);
        // Every document of the webview from now on, in the frames already there too.
        for (const auto& session : view.page_sessions()) {
          const bool top = session == view.session;
          view.browser->devtools.call(
              "Page.addScriptToEvaluateOnNewDocument", {{"source", source}}, session,
              [done, top](const json& result, bool failed) {
                if (!top) return;
                // A reply without "identifier" gives an empty id.
                const std::wstring id = widen(result.value("identifier", std::string()));
                invoke<HRESULT, LPCWSTR>(done, failed ? E_FAIL : S_OK, id.c_str());
              });
        }
        return S_OK;
      };
      v.ExecuteScript = [](void* p, LPCWSTR script, wv::Unknown* handler) -> HRESULT {
        return execute_script(self(p)->view, "", script, handler);
      };
      v.add_NavigationStarting = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_navigation_starting.add(h, wv::kNavigationStarting, t);
      };
      v.add_ProcessFailed = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_process_failed.add(h, wv::kProcessFailed, t);
      };
      v.add_WebMessageReceived = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_message.add(h, wv::kWebMessageReceived, t);
      };
      v.add_ContainsFullScreenElementChanged = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_full_screen.add(h, wv::kFullScreenChanged, t);
      };
      // Always reports FALSE, whatever the page shows.
      v.get_ContainsFullScreenElement = [](void*, BOOL* out) -> HRESULT {
        *out = FALSE;
        return S_OK;
      };
      v.add_WebResourceRequested = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_request.add(h, wv::kWebResourceRequested, t);
      };
      // The context argument is ignored. The new pattern joins the list, and Fetch.enable is
      // re-sent with the whole list to every session labelled with this view, of any type, not
      // only to the page and iframe sessions.
      v.AddWebResourceRequestedFilter = [](void* p, LPCWSTR uri, int) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        view.patterns.push_back(narrow(uri));
        json params = {{"patterns", view.fetch_patterns()}};
        for (auto& [id, s] : view.browser->sessions)
          if (s.webview == view.label) view.browser->devtools.send("Fetch.enable", params, id);
        return S_OK;
      };
      v.AddWebResourceRequestedFilterWithRequestSourceKinds = [](void* p, LPCWSTR uri, int context,
                                                                 int kinds) -> HRESULT {
        // A zero set of source kinds is refused. Any other set is ignored, and the call goes
        // through the plain filter above by way of the shared table.
        if (kinds == 0) return E_INVALIDARG;
        return table()->AddWebResourceRequestedFilter(p, uri, context);
      };
      v.add_WindowCloseRequested = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_close.add(h, wv::kWindowCloseRequested, t);
      };
      v.add_FrameCreated = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_frame_created.add(h, wv::kFrameCreated, t);
      };
      v.add_DownloadStarting = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_download.add(h, wv::kDownloadStarting, t);
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"76eceacb-0462-4d94-ac83-423a6793775e", "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c",
               "a0d6df20-3b92-416d-aa0c-437a9c727857", "20d02d59-6df2-42dc-bd06-f98a694b1302",
               "bedb11b8-d63c-11eb-b8bc-0242ac130003", "499aadac-d92c-4589-8a75-111bfc167795",
               "79c24d83-09a3-45ae-9418-487f32a58740", "e9632730-6e1e-43ab-b7b8-7b2c9e62e094",
               "4d7b2eab-9fdc-468d-b998-a9260b5ed651", "b1690564-6f5a-4983-8e48-31d1143fecdb",
               "0be78e56-c193-4051-b943-23b460c08bdb", "35d69927-bcfa-4566-9349-6b3e0d154cac",
               "f75f09a8-667e-4983-88d6-c8773f315e84", "6daa4f10-4a90-4753-8898-77c5df534165",
               "517b2d1d-7dae-4a66-a4f4-10352ffb9518", "0eb34dc9-9f91-41e1-8639-95cd5943906b",
               "702e75d4-fd44-434d-9d70-1a68a6b1192a", "7a626017-28be-49b2-b865-3ba2b3522d90",
               "6921f954-79b0-437f-a997-c85811897c68", "b4bc1926-7305-11ee-b962-0242ac120002",
               "c4980dea-587b-43b9-8143-3ef3bf552d95", "db75dfc7-a857-4632-a398-6969dde26c0a"});
    return i;
  }
};

// Null while the program holds no webview, so events fired then have a null sender.
wv::Unknown* View::webview_unknown() {
  return reinterpret_cast<wv::Unknown*>(webview);
}

namespace {

// The controller handed to the program; it shares the View with the webview object it makes.
struct ControllerObj : Com<ControllerObj, wv::ControllerVtbl> {
  std::shared_ptr<View> view;
  static View& of(void* p) { return *self(p)->view; }
  static const wv::ControllerVtbl* table() {
    static const wv::ControllerVtbl kTable = [] {
      auto v = make_table();
      v.put_IsVisible = [](void*, BOOL) -> HRESULT { return S_OK; };
      // The browser window of this target is looked up first, and its bounds are set only from
      // that reply; a failed lookup drops the resize silently. S_OK comes back before either step.
      // Example: a RECT of 0,0 to 800,600 sends 800x600, and an empty RECT such as 10,20 to 10,20
      // is raised to 1x1.
      v.put_Bounds = [](void* p, RECT r) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        // The browser's own window takes the container's size, so the page sees it.
        const json size = {{"width", std::max<LONG>(r.right - r.left, 1)},
                           {"height", std::max<LONG>(r.bottom - r.top, 1)}};
        auto browser = view.browser;
        browser->devtools.call("Browser.getWindowForTarget", {{"targetId", view.target_id}}, "",
                               [browser, size](const json& result, bool failed) {
                                 if (failed) return;
                                 browser->devtools.send(
                                     "Browser.setWindowBounds",
                                     {{"windowId", result.value("windowId", 0)}, {"bounds", size}},
                                     "");
                               });
        return S_OK;
      };
      v.MoveFocus = [](void* p, int) -> HRESULT {
        View& view = of(p);
        if (!view.usable()) return kInvalidState;
        // The direction argument is ignored; focus goes to the parent window the view was created
        // with.
        SetFocus(view.parent);
        return S_OK;
      };
      v.add_MoveFocusRequested = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_move_focus.add(h, wv::kMoveFocusRequested, t);
      };
      v.add_GotFocus = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_got_focus.add(h, wv::kFocusChanged, t);
      };
      v.add_LostFocus = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return of(p).on_lost_focus.add(h, wv::kFocusChanged, t);
      };
      v.NotifyParentWindowPositionChanged = [](void*) -> HRESULT { return S_OK; };
      // Returns at once when the view is already closed, so a second Close does nothing. Otherwise
      // the view leaves the browser's list and its target is closed if the browser is still
      // running. The frame objects held by id are also dropped. The webview object is left alone.
      v.Close = [](void* p) -> HRESULT {
        View& view = of(p);
        if (view.closed) return S_OK;
        view.closed = true;
        auto& views = view.browser->views;
        std::erase(views, &view);
        if (!view.browser->gone)
          view.browser->devtools.send("Target.closeTarget", {{"targetId", view.target_id}}, "");
        view.frames.clear();
        return S_OK;
      };
      // Refused only once the view is closed; a gone browser alone doesn't stop it. An existing
      // webview gets another reference instead of a second object being made.
      v.get_CoreWebView2 = [](void* p, wv::WebView** out) -> HRESULT {
        View& view = of(p);
        if (view.closed) return kInvalidState;
        if (view.webview) {
          WebViewObj::add_ref(view.webview);
        } else {
          view.webview = new WebViewObj;
          view.webview->view = self(p)->view;
        }
        *out = view.webview->as<wv::WebView>();
        return S_OK;
      };
      v.put_DefaultBackgroundColor = [](void*, wv::Color) -> HRESULT { return S_OK; };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"4d00c0d1-9434-4eb6-8078-8697a560334f", "c979903e-d4ca-4228-92eb-47ee3fa96eab"});
    return i;
  }
};

}  // namespace

// The controller owns a share of the view, so the View outlives the create_controller closures for
// as long as the program holds the controller.
wv::Controller* make_controller(std::shared_ptr<View> view) {
  auto* c = new ControllerObj;
  c->view = std::move(view);
  return c->as<wv::Controller>();
}

// A page target of its own, set up before it runs anything; the completion comes
// once the browser has taken every set-up command.
void create_controller(std::shared_ptr<Browser> browser, HWND parent, wv::Unknown* handler) {
  // Set-up runs in two stages: createTarget makes the page, and on_attached runs once the page's
  // session has attached. Any failure along the way completes the handler with a null controller.
  auto done = keep_handler(handler, wv::kControllerCompleted);
  auto view = std::make_shared<View>();
  view->browser = browser;
  view->parent = parent;
  // The label ties the browser's sessions to this view: page_sessions and the filter code match
  // sessions by it. Example: the third view made gets "view3".
  view->label = "view" + std::to_string(next_view++);
  view->self = view;
  // Registered before its target exists; the failure path of createTarget takes it out again.
  browser->views.push_back(view.get());
  auto fail = [done](HRESULT hr) { invoke<HRESULT, wv::Controller*>(done, hr, nullptr); };
  view->creating = true;
  // Set up once it has attached, paused, by itself (the browser's auto-attach):
  // scripts and bindings are in place before its first document.
  view->on_attached = [browser, view, done, fail] {
    view->creating = false;
    browser->set_up_target(*view, view->session, "page");
    // A trivial evaluate on the same session as the set-up commands. Its reply is what signals
    // that the browser has taken those commands, and only then is the controller handed out. A
    // refusal, or a view closed in the meantime, completes with E_FAIL.
    browser->devtools.call("Runtime.evaluate", {{"expression", "1"}}, view->session,
                           [view, done, fail](const json&, bool refused) {
                             if (refused || !view->usable()) return fail(E_FAIL);
                             wv::Controller* c = make_controller(view);
                             invoke<HRESULT, wv::Controller*>(done, S_OK, c);
                             // This function's own reference to the controller is released once
                             // the handler has had it.
                             c->vtbl->unknown.Release(c);
                           });
  };
  // The page starts at about:blank. Its attach can come before or after this reply, so both orders
  // have to be handled.
  browser->devtools.call("Target.createTarget", {{"url", "about:blank"}}, "",
                         [browser, view, fail](const json& result, bool failed) {
                           if (failed) {
                             view->creating = false;
                             std::erase(browser->views, view.get());
                             return fail(E_FAIL);
                           }
                           // A reply without "targetId" leaves an empty id.
                           view->target_id = result.value("targetId", std::string());
                           // The page attached before this reply came back and was held by target
                           // id. It is claimed now, with a copy of the held parameters, because
                           // claim_page may change held_pages.
                           if (auto held = browser->held_pages.find(view->target_id);
                               held != browser->held_pages.end()) {
                             const json params = held->second;
                             browser->claim_page(*view, params);
                           }
                         });
}

// Collects every session labelled with this view whose type is "page" or "iframe", in the order of
// browser->sessions; sessions of other types are left out.
std::vector<std::string> View::page_sessions() {
  std::vector<std::string> out;
  for (auto& [id, s] : browser->sessions)
    if (s.webview == label && (s.type == "page" || s.type == "iframe")) out.push_back(id);
  return out;
}

void View::send_all_pages(const std::string& method, const json& params) {
  for (const auto& s : page_sessions()) browser->devtools.send(method, params, s);
}

// Each pattern is paired with the request stage. Example: patterns {"*.png"} give
// [{"urlPattern":"*.png","requestStage":"Request"}].
json View::fetch_patterns() const {
  json out = json::array();
  for (const auto& p : patterns) out.push_back({{"urlPattern", p}, {"requestStage", "Request"}});
  return out;
}

void View::process_failed(int kind) {
  // Only the browser process exiting marks the view closed. After that, calls answer kInvalidState
  // and Close returns at once without closing the target.
  if (kind == wv::kBrowserProcessExited) closed = true;
  wv::Unknown* args = make_kind_args(kind);
  wv::Unknown* sender = webview_unknown();
  on_process_failed.fire<wv::WebView*, wv::ProcessFailedArgs*>(
      reinterpret_cast<wv::WebView*>(sender), reinterpret_cast<wv::ProcessFailedArgs*>(args));
  // The args' reference taken here is released after the event has been fired.
  args->vtbl->unknown.Release(args);
}

void View::download_starting() {
  // The args' reference taken here is released after the event has been fired, as in
  // process_failed.
  wv::Unknown* args = make_download_args();
  on_download.fire<wv::WebView*, wv::DownloadStartingArgs*>(
      reinterpret_cast<wv::WebView*>(webview_unknown()),
      reinterpret_cast<wv::DownloadStartingArgs*>(args));
  args->vtbl->unknown.Release(args);
}

}  // namespace qb::live
