// The environment: a browser from the harness's broker, the DevTools connection to
// it, and what the browser tells about its targets.
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "shell/chromium/null_interceptor.hpp"
#include "tests/win32/live_runtime/view.hpp"

namespace qb::live {

namespace {

std::string env_text(const char* name) {
  char value[1024];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  // Empty when the variable is unset (n is 0) or is 1024 bytes or longer, since the call then
  // returns the size it needs rather than the length.
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The environment object: its browser, and the objects it makes on it.
struct EnvironmentObj : Com<EnvironmentObj, wv::EnvironmentVtbl> {
  std::shared_ptr<Browser> browser;

  static const wv::EnvironmentVtbl* table() {
    static const wv::EnvironmentVtbl kTable = [] {
      auto v = make_table();
      v.CreateCoreWebView2Controller = [](void* p, HWND parent, wv::Unknown* h) -> HRESULT {
        auto* self = EnvironmentObj::self(p);
        // After on_closed has set gone, the environment refuses new objects.
        if (self->browser->gone) return kInvalidState;
        // A handler that does not answer kControllerCompleted gets E_NOINTERFACE, and nothing is
        // created.
        if (!keep_handler(h, wv::kControllerCompleted)) return E_NOINTERFACE;
        create_controller(self->browser, parent, h);
        return S_OK;
      };
      v.CreateWebResourceResponse = [](void* p, IStream* content, int status, LPCWSTR reason,
                                       LPCWSTR headers, wv::WebResourceResponse** out) {
        if (self(p)->browser->gone) return kInvalidState;
        return make_response(content, status, reason, headers, out);
      };
      v.get_BrowserVersionString = [](void*, LPWSTR* out) -> HRESULT {
        *out = task_string(L"143.0.3650.58");
        return S_OK;
      };
      v.CreateCoreWebView2ControllerOptions = [](void*, wv::ControllerOptions** out) -> HRESULT {
        struct Options : Com<Options, wv::ControllerOptionsVtbl> {
          static const wv::ControllerOptionsVtbl* table() {
            static const wv::ControllerOptionsVtbl kTable = [] {
              auto v = make_table();
              // Both settings are accepted and dropped.
              v.put_IsInPrivateModeEnabled = [](void*, BOOL) -> HRESULT { return S_OK; };
              v.put_DefaultBackgroundColor = [](void*, wv::Color) -> HRESULT { return S_OK; };
              return v;
            }();
            return &kTable;
          }
          static const std::vector<GUID>& ids() {
            static const auto i = guids({"12aae616-8ccb-44ec-bcb3-eb1831881635",
                                         "06c991d8-9e7e-11ed-a8fc-0242ac120002",
                                         "b32b191a-8998-57ca-b7cb-e04617e4ce4a"});
            return i;
          }
        };
        *out = (new Options)->as<wv::ControllerOptions>();
        return S_OK;
      };
      v.CreateCoreWebView2ControllerWithOptions = [](void* p, HWND parent, wv::ControllerOptions*,
                                                     wv::Unknown* h) -> HRESULT {
        // The options are not read: this goes through the same table entry as the plain call, so
        // the gone and handler checks apply alike.
        return table()->CreateCoreWebView2Controller(p, parent, h);
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"b96d755e-0319-4e92-a296-23436f46a1fc", "41f3632b-5ef4-404f-ad82-2d606c5a9a21",
               "80a22ae3-be7c-4ce2-afe1-5a50056cdeeb", "20944379-6dcf-41d6-a0a0-abc0fc50de0d",
               "319e423d-e0d7-4b8d-9254-ae9475de9b17", "e59ee362-acbd-4857-9a8e-d3644d9459a9",
               "43c22296-3bbd-43a4-9c00-5c0df6dd29a2", "d6eb91dd-c3d2-45e5-bd29-6dc2bc4de9cf",
               "f06f41bf-4b5a-49d8-b9f6-fa16cd29f274", "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0"});
    return i;
  }
  // This runs when the program releases its last reference. While any webview is still listed, the
  // browser is not closed here.
  ~EnvironmentObj() {
    // The program has let go of the engine: the browser ends once no webview is left.
    if (browser->views.empty()) browser->devtools.close_browser();
  }
};

std::string option_text(wv::Unknown* options, const GUID& iid, size_t slot) {
  void* o = nullptr;
  // Returns empty when no options were given or when they do not answer iid.
  if (!options || FAILED(options->vtbl->unknown.QueryInterface(options, iid, &o)) || !o) return {};
  auto* unknown = static_cast<wv::Unknown*>(o);
  // The interface's table is treated as an array of string getters. Slots 0 to 2 are IUnknown's,
  // so slot counts from the table's start.
  auto fn = reinterpret_cast<HRESULT(STDMETHODCALLTYPE* const*)(void*, LPWSTR*)>(unknown->vtbl);
  LPWSTR value = nullptr;
  std::string out;
  if (SUCCEEDED(fn[slot](o, &value)) && value) out = narrow(value);
  // This frees the returned string and then drops the reference QueryInterface added.
  CoTaskMemFree(value);
  unknown->vtbl->unknown.Release(o);
  return out;
}

}  // namespace

void trace(const std::string& line) {
  // Read once; when it is unset, tracing does nothing for the life of the process.
  static const std::string file = env_text("QB_LIVE_LOG");
  if (file.empty()) return;
  // The file is opened and closed for each line, so lines from every thread are appended whole and
  // in call order.
  if (FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fprintf(f, "%lu %s\n", static_cast<unsigned long>(GetTickCount()), line.c_str());
    std::fclose(f);
  }
}

std::string unix_path(const std::wstring& windows_path) {
  using Map = char*(CDECL*)(LPCWSTR);
  // Resolved once; the export exists only under Wine, so elsewhere every path maps to empty.
  static const auto map = reinterpret_cast<Map>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (map == nullptr) return {};
  char* path = map(windows_path.c_str());
  if (path == nullptr) return {};
  std::string out = path;
  // The string comes from the process heap and is freed once copied.
  HeapFree(GetProcessHeap(), 0, path);
  return out;
}

wv::Environment* make_environment(std::shared_ptr<Browser> browser) {
  // The object starts with one reference, which the caller owns; the export releases it after
  // handing the environment to the program.
  auto* e = new EnvironmentObj;
  e->browser = std::move(browser);
  return e->as<wv::Environment>();
}

View* Browser::view_of_session(const std::string& session) {
  // A session maps to a webview label, and the label maps to a view. An unknown session, or a
  // label no view has, gives nullptr.
  auto* s = sessions.find(session);
  if (s == nullptr) return nullptr;
  for (View* v : views)
    if (v->label == s->webview) return v;
  return nullptr;
}

void Browser::set_up_target(View& v, const std::string& session, const std::string& type) {
  const bool page_like = type == "page" || type == "iframe";
  const bool worker_like = type == "worker" || type == "shared_worker" || type == "service_worker";
  auto& d = devtools;
  if (page_like) {
    d.send("Runtime.enable", json::object(), session);
    d.send("Page.enable", json::object(), session);
    if (type == "page") d.send("Inspector.enable", json::object(), session);
    d.send("Runtime.addBinding", {{"name", kBinding}}, session);
    d.send("Page.addScriptToEvaluateOnNewDocument", {{"source", message_port_script()}}, session);
    for (const auto& script : v.scripts)
      d.send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
    if (v.script_disabled)
      d.send("Emulation.setScriptExecutionDisabled", {{"value", true}}, session);
  }
  if (page_like || worker_like) {
    if (!v.user_agent.empty())
      d.send("Network.setUserAgentOverride", {{"userAgent", v.user_agent}}, session);
    if (!v.patterns.empty()) d.send("Fetch.enable", {{"patterns", v.fetch_patterns()}}, session);
    d.send("Target.setAutoAttach",
           {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session);
  }
  // Last for every type: with waitForDebuggerOnStart the target is paused until here, so the
  // binding, scripts and overrides above are in place before it runs anything. A type outside both
  // groups gets only this.
  d.send("Runtime.runIfWaitingForDebugger", json::object(), session);
}

void Browser::claim_page(View& v, const json& p) {
  const std::string id = p.value("sessionId", std::string());
  (void)sessions.attached(p, "", {}, true, "");
  if (auto* s = sessions.find(id)) {
    s->webview = v.label;
    s->top_level = true;
  }
  v.session = id;
  // Pages held meanwhile are not this one's: they run as the browser's own.
  auto held = std::move(held_pages);
  // Cleared after the move so the member is surely empty; entries are resumed from the local copy.
  held_pages.clear();
  for (auto& [target, params] : held) {
    // The held entry for this view's own target is the page just claimed, so it is not resumed
    // here.
    if (target == v.target_id) continue;
    const std::string other = params.value("sessionId", std::string());
    (void)sessions.attached(params, "", {}, false, "");
    devtools.send("Runtime.runIfWaitingForDebugger", json::object(), other);
  }
  // exchange empties on_attached before the call, so the callback runs once, and one it sets again
  // is kept.
  if (v.on_attached) std::exchange(v.on_attached, {})();
}

void Browser::on_event(const std::string& method, const json& p, const std::string& session) {
  if (method == "Target.attachedToTarget") {
    // An attach asked for without a session comes back without one: not a target.
    if (!p.contains("sessionId")) return;
    const std::string id = p.value("sessionId", std::string());
    const auto info = p.value("targetInfo", json::object());
    const std::string type = info.value("type", std::string());
    const std::string target = info.value("targetId", std::string());
    // Only browser-level page attaches decide which webview a page belongs to; child and non-page
    // targets go below.
    if (session.empty() && type == "page") {
      for (View* v : views) {
        // The first view expecting this target id and still without a session takes it.
        if (v->target_id == target && v->session.empty()) return claim_page(*v, p);
      }
      // Perhaps the page a controller is being made with, before the browser has
      // said which it is.
      if (std::any_of(views.begin(), views.end(),
                      [](View* v) { return v->creating && v->target_id.empty(); })) {
        // Kept paused, by target id, until claim_page; a second attach for the same target
        // replaces the first.
        held_pages[target] = p;
        return;
      }
      // A window a page opened, or the browser's first: its own handling, no bridge.
      (void)sessions.attached(p, "", {}, false, "");
      devtools.send("Runtime.runIfWaitingForDebugger", json::object(), id);
      return;
    }
    (void)sessions.attached(p, session, {}, false, views.empty() ? "" : views.front()->label);
    View* v = view_of_session(id);
    if (v == nullptr) {
      // No webview owns this session, so the target is only resumed, with none of the setup.
      devtools.send("Runtime.runIfWaitingForDebugger", json::object(), id);
      return;
    }
    set_up_target(*v, id, type);
    return;
  }
  if (method == "Target.detachedFromTarget") {
    (void)sessions.detached(p.value("sessionId", std::string()));
    return;
  }
  if (method == "Browser.downloadWillBegin") {
    // Only the first view hears of downloads; with no views the event is dropped.
    if (!views.empty()) views.front()->download_starting();
    return;
  }
  View* v = view_of_session(session);
  if (method == "Page.frameAttached" || method == "Page.frameDetached") {
    // Recorded before the frame's documents tell anything.
    (void)sessions.track(method, p, session);
    if (v && method == "Page.frameAttached") v->on_frame_attached(p);
    if (v && method == "Page.frameDetached") v->on_frame_detached(p);
    return;
  }
  // track returns true when it has taken the event; the events that remain need a webview.
  if (sessions.track(method, p, session)) return;
  if (v == nullptr) return;
  // The benchmarks' floor (QB_LIVE_NULL_ANSWER=1): the runtime answers the shell's
  // hosts and native messages itself with the Linux engine's canned answers, so the
  // program's figures can be set against the same browser, runtime and page.
  static const bool null_answer = env_text("QB_LIVE_NULL_ANSWER") == "1";
  if (null_answer && method == "Fetch.requestPaused") {
    devtools.send("Fetch.fulfillRequest",
                  shell::chromium::null_fulfill_params(p, p.value("requestId", std::string())),
                  session);
    return;
  }
  if (null_answer && method == "Runtime.bindingCalled") {
    const std::string payload = p.value("payload", std::string());
    // Only payloads starting with 'm' are answered; the rest are dropped, not passed to the view.
    if (payload.empty() || payload[0] != 'm') return;
    if (auto reply = shell::chromium::null_reply_expression(payload))
      devtools.send("Runtime.evaluate",
                    {{"expression", *reply}, {"contextId", p.value("executionContextId", 0L)}},
                    session);
    return;
  }
  if (method == "Fetch.requestPaused") {
    v->on_paused(session, p);
  } else if (method == "Runtime.bindingCalled") {
    v->on_binding(session, p);
  } else if (method == "Inspector.targetCrashed") {
    // Only a crash of the view's top-level session fails the webview; crashes in child sessions
    // are ignored.
    if (session == v->session) v->process_failed(wv::kRenderProcessExited);
  }
}

void Browser::on_closed() {
  // Makes every environment method that checks it return kInvalidState.
  gone = true;
  // Every webview of the browser hears of it; the program makes them again.
  auto left = views;
  // The list is copied and cleared before any view hears, so process_failed sees no stale entries
  // and can add new views.
  views.clear();
  for (View* v : left) v->process_failed(wv::kBrowserProcessExited);
}

}  // namespace qb::live

using qb::live::Browser;
using qb::live::json;

// The runtime's creating export, as the loader calls it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int, PCWSTR user_data_folder,
                                                qb::webview2::Unknown* options,
                                                qb::webview2::Unknown* handler) {
  namespace live = qb::live;
  namespace wv = qb::webview2;
  // Taken first: without a handler that answers kEnvironmentCompleted, no browser is asked for.
  auto completed = live::keep_handler(handler, wv::kEnvironmentCompleted);
  if (!completed) return E_NOINTERFACE;
  // The queue window must exist before the thread posts its completion; repeated calls keep the
  // first window.
  live::make_ui_queue();
  const std::wstring folder = user_data_folder ? user_data_folder : L"";
  std::error_code ec;
  // Errors are ignored, so an existing or uncreatable folder still goes on; with no folder given
  // the path is empty.
  std::filesystem::create_directories(std::filesystem::path(folder), ec);
  json request = {
      {"userDataDir", live::unix_path(folder)},
      {"arguments", live::option_text(options, wv::EnvironmentOptions::iid, 3)},
      {"language", live::option_text(options, wv::EnvironmentOptions::iid, 5)},
  };
  std::string downloads;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known)) && known)
    downloads = live::unix_path(known);
  CoTaskMemFree(known);
  // atoi gives 0 when the variable is unset or not a number.
  const int broker = std::atoi(live::env_text("QB_LIVE_BROKER").c_str());
  auto browser = std::make_shared<Browser>();
  browser->downloads = downloads;
  // The browser starts off the UI thread; the completion comes through its queue.
  std::thread([browser, broker, request, completed] {
    bool ok = false;
    live::trace("browser asked for: " + request.dump() + " from broker " + std::to_string(broker));
    if (auto answer = live::http_request(broker, "POST", "/browser", request.dump())) {
      const json a = json::parse(*answer, nullptr, false);
      // Connection needs a JSON object answer. A missing port or pid reads as 0.
      ok = a.is_object() && browser->devtools.connect(a.value("port", 0), a.value("pid", 0));
      live::trace("broker answered " + *answer + (ok ? ", connected" : ", not connected"));
    } else {
      live::trace("the broker did not answer");
    }
    // From here on the code runs on the UI thread, where drain also hands out events.
    live::post_to_ui([browser, completed, ok] {
      if (!ok) {
        // Failure reaches the handler as ERROR_FILE_NOT_FOUND, with no environment.
        live::invoke<HRESULT, wv::Environment*>(completed, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                                nullptr);
        return;
      }
      // The callbacks hold only this raw pointer; the Browser is kept alive by shared pointers
      // such as the environment's.
      Browser* b = browser.get();
      // Started before the commands below so their answers and the attach events are read. In the
      // auto-attach sent next, the filter excludes browser, tab and browser_ui targets, and its
      // trailing empty entry admits every other type.
      b->devtools.start(
          [b](const std::string& m, const json& p, const std::string& s) { b->on_event(m, p, s); },
          [b] { b->on_closed(); });
      // Every page and worker attaches before it runs anything.
      b->devtools.send("Target.setAutoAttach",
                       {{"autoAttach", true},
                        {"waitForDebuggerOnStart", true},
                        {"flatten", true},
                        {"filter", json::array({{{"type", "browser"}, {"exclude", true}},
                                                {{"type", "tab"}, {"exclude", true}},
                                                {{"type", "browser_ui"}, {"exclude", true}},
                                                json::object()})}},
                       "");
      // Set only when the Downloads folder resolved to a Unix path.
      if (!b->downloads.empty())
        b->devtools.send(
            "Browser.setDownloadBehavior",
            {{"behavior", "allow"}, {"downloadPath", b->downloads}, {"eventsEnabled", true}}, "");
      wv::Environment* environment = live::make_environment(browser);
      live::invoke<HRESULT, wv::Environment*>(completed, S_OK, environment);
      // The program's Invoke must AddRef to keep the environment; this drops the creation
      // reference.
      environment->vtbl->unknown.Release(environment);
    });
  }).detach();
  return S_OK;
}
