// Frames, the web-message channel in every frame, ExecuteScript, and the small
// event-argument objects.
#include "tests/win32/live_runtime/view.hpp"

namespace qb::live {

// Keeps the webview's frames in step with the browser's frame events and routes what frames say
// back to the program. View::on_frame_attached makes a FrameObj for each new frame under a tracked
// parent, stores it in View::frames and raises FrameCreated on the webview or on the parent frame;
// on_frame_detached takes it out and raises its Destroyed once. on_binding turns a
// chrome.webview.postMessage payload into a MessageArgsObj and raises WebMessageReceived on the
// webview or on the frame it came from. execute_script runs Runtime.evaluate in the frame's own
// execution context. Each argument object is made, fired, then released by its maker, so a handler
// that keeps one must add its own reference.
struct FrameObj : Com<FrameObj, wv::FrameVtbl> {
  std::shared_ptr<View> view;
  std::string id;
  // Set once by frame_destroyed; from then on ExecuteScript refuses with kInvalidState and
  // IsDestroyed reports TRUE.
  bool destroyed = false;
  // on_child carries FrameCreated for frames whose parent is this frame; children of the top
  // document go to the webview's own list instead.
  HandlerList on_destroyed, on_message, on_child;

  // Built once per process in a function-local static; members set here replace make_table's
  // entries, and the rest keep them.
  static const wv::FrameVtbl* table() {
    static const wv::FrameVtbl kTable = [] {
      auto v = make_table();
      // Members without a name in the table struct are set by slot index through this pointer
      // view, the index being the member's place among the table's pointers.
      auto** slots = reinterpret_cast<void**>(&v);
      // get_Name: the name attribute is not tracked.
      slots[3] = reinterpret_cast<void*>(+[](void*, LPWSTR* out) -> HRESULT {
        *out = task_string(L"");
        return S_OK;
      });
      // IsDestroyed.
      slots[10] = reinterpret_cast<void*>(+[](void* p, BOOL* out) -> HRESULT {
        *out = self(p)->destroyed ? TRUE : FALSE;
        return S_OK;
      });
      v.add_Destroyed = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return self(p)->on_destroyed.add(h, wv::kFrameDestroyed, t);
      };
      v.ExecuteScript = [](void* p, LPCWSTR script, wv::Unknown* h) -> HRESULT {
        // Checked first so that a frame the browser has already removed never sends an evaluation.
        if (self(p)->destroyed) return kInvalidState;
        // Passing the frame id makes execute_script look up that frame's session and context
        // rather than the top document's.
        return execute_script(self(p)->view, self(p)->id, script, h);
      };
      v.add_WebMessageReceived = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return self(p)->on_message.add(h, wv::kFrameWebMessageReceived, t);
      };
      v.add_FrameCreated = [](void* p, wv::Unknown* h, wv::EventToken* t) {
        return self(p)->on_child.add(h, wv::kChildFrameCreated, t);
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"f1131a5e-9ba9-11eb-a8b3-0242ac130003", "7a6a5834-d185-4dbf-b63f-4a9bc43107d4",
               "3598cfa2-d85d-5a9f-9228-4dde1f59ec64"});
    return i;
  }
};

namespace {

// Valid only for frames made by make_frame: the pointer is read straight as the FrameObj behind
// it.
FrameObj* frame_obj(const wv::ComPtr<wv::Frame>& f) {
  return reinterpret_cast<FrameObj*>(f.get());
}

// Arguments of FrameCreated; the ComPtr keeps the new frame alive for as long as the arguments
// live.
struct FrameArgsObj : Com<FrameArgsObj, wv::FrameCreatedArgsVtbl> {
  wv::ComPtr<wv::Frame> frame;
  static const wv::FrameCreatedArgsVtbl* table() {
    static const wv::FrameCreatedArgsVtbl kTable = [] {
      auto v = make_table();
      // The caller gets its own reference through the AddRef and must release it.
      v.get_Frame = [](void* p, wv::Frame** out) -> HRESULT {
        *out = wv::ComPtr<wv::Frame>(self(p)->frame).get();
        (*out)->vtbl->unknown.AddRef(*out);
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"4d6e7b5e-9baa-11eb-a8b3-0242ac130003"});
    return i;
  }
};

// Arguments of WebMessageReceived: the sending document's URL and the message already serialized
// as JSON text.
struct MessageArgsObj : Com<MessageArgsObj, wv::WebMessageArgsVtbl> {
  std::string source, json_text;
  static const wv::WebMessageArgsVtbl* table() {
    static const wv::WebMessageArgsVtbl kTable = [] {
      auto v = make_table();
      v.get_Source = [](void* p, LPWSTR* out) -> HRESULT {
        *out = task_string(widen(self(p)->source));
        return S_OK;
      };
      // get_WebMessageAsJson
      reinterpret_cast<void**>(&v)[4] =
          reinterpret_cast<void*>(+[](void* p, LPWSTR* out) -> HRESULT {
            *out = task_string(widen(self(p)->json_text));
            return S_OK;
          });
      // Only a string posted is one; anything else fails, as the runtime's does.
      v.TryGetWebMessageAsString = [](void* p, LPWSTR* out) -> HRESULT {
        // Parsed without exceptions, so text that is not JSON gives a discarded value, which is
        // not a string and ends in E_INVALIDARG; the text "hi" with its quotes yields hi, while
        // {"a":1} yields E_INVALIDARG.
        const json m = json::parse(self(p)->json_text, nullptr, false);
        *out = nullptr;
        if (!m.is_string()) return E_INVALIDARG;
        *out = task_string(widen(m.get<std::string>()));
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"0f99a40c-e962-4207-9e92-e3d542eff849"});
    return i;
  }
};

// Arguments of ProcessFailed, carrying only the kind passed to make_kind_args.
struct KindArgsObj : Com<KindArgsObj, wv::ProcessFailedArgsVtbl> {
  int kind = 0;
  static const wv::ProcessFailedArgsVtbl* table() {
    static const wv::ProcessFailedArgsVtbl kTable = [] {
      auto v = make_table();
      v.get_ProcessFailedKind = [](void* p, int* out) -> HRESULT {
        *out = self(p)->kind;
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"8155a9a4-1474-4a86-8cae-151b0fa6b8ca"});
    return i;
  }
};

// Arguments of DownloadStarting, with no state of their own.
struct DownloadArgsObj : Com<DownloadArgsObj, wv::DownloadStartingArgsVtbl> {
  static const wv::DownloadStartingArgsVtbl* table() {
    static const wv::DownloadStartingArgsVtbl kTable = [] {
      auto v = make_table();
      // Shown or not, the download is saved silently in the folder the browser was given.
      v.put_Handled = [](void*, BOOL) -> HRESULT { return S_OK; };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"e99bbe21-43e9-4544-a732-282764eafa60"});
    return i;
  }
};

}  // namespace

// The frame holds its View through the shared pointer, so the View outlives every frame object the
// program still holds.
wv::ComPtr<wv::Frame> make_frame(std::shared_ptr<View> view, const std::string& id) {
  auto* f = new FrameObj;
  f->view = std::move(view);
  f->id = id;
  return wv::ComPtr<wv::Frame>::adopt(f->as<wv::Frame>());
}

// A parent equal to the view's target id means the new frame sits directly in the top document, so
// FrameCreated goes to the webview; otherwise it goes to the parent frame's list, and with an
// unknown parent nothing is raised. The arguments are released in every case.
void fire_frame_created(View& v, const std::string& parent, const wv::ComPtr<wv::Frame>& frame) {
  auto* args = new FrameArgsObj;
  args->frame = frame;
  if (parent == v.target_id) {
    v.on_frame_created.fire<wv::WebView*, wv::FrameCreatedArgs*>(
        reinterpret_cast<wv::WebView*>(v.webview_unknown()), args->as<wv::FrameCreatedArgs>());
  } else if (auto it = v.frames.find(parent); it != v.frames.end()) {
    frame_obj(it->second)
        ->on_child.fire<wv::Frame*, wv::FrameCreatedArgs*>(it->second.get(),
                                                           args->as<wv::FrameCreatedArgs>());
  }
  FrameArgsObj::release(args);
}

// The flag makes a repeated call a no-op, so Destroyed handlers fire at most once per frame.
void frame_destroyed(const wv::ComPtr<wv::Frame>& frame) {
  FrameObj* f = frame_obj(frame);
  if (f->destroyed) return;
  f->destroyed = true;
  f->on_destroyed.fire<wv::Frame*, wv::Unknown*>(frame.get(), nullptr);
}

void View::on_frame_attached(const json& p) {
  const std::string id = p.value("frameId", std::string());
  const std::string parent_id = p.value("parentFrameId", std::string());
  // A missing frame id reads as empty and is ignored, and a second attach for an id already
  // tracked is ignored too.
  if (id.empty() || frames.contains(id)) return;
  // A frame whose parent is neither the top document nor a tracked frame is dropped, and so are
  // its later children, since their parent never gets tracked.
  if (parent_id != target_id && !frames.contains(parent_id)) return;
  // When self yields no owner, the view is on its way out and no frame is made.
  auto owner = self.lock();
  if (!owner) return;
  auto frame = make_frame(owner, id);
  // Stored before FrameCreated fires, so a handler, or a child frame attaching right after, finds
  // it in frames.
  frames.emplace(id, frame);
  fire_frame_created(*this, parent_id, frame);
}

void View::on_frame_detached(const json& p) {
  // A frame moving to a renderer of its own is the same frame.
  if (p.value("reason", std::string()) == "swap") return;
  const std::string id = p.value("frameId", std::string());
  auto it = frames.find(id);
  if (it == frames.end()) return;
  // The copy keeps the frame alive through its Destroyed handlers once it has left the map.
  auto frame = it->second;
  frames.erase(it);
  frame_destroyed(frame);
}

// chrome.webview.postMessage from a document: 'm' and a string posted, 'j' and any
// other message as JSON; 'c' is window.close() in the top document.
void View::on_binding(const std::string& from, const json& p) {
  // Binding calls under any other name are not the channel and are ignored.
  if (p.value("name", std::string()) != kBinding) return;
  const auto* s = browser->sessions.find(from);
  if (s == nullptr) return;
  // The execution context the call came from tells which frame of that session sent it.
  const long context = p.value("executionContextId", 0L);
  const std::string frame = browser->sessions.frame_of_context(*s, context);
  const std::string payload = p.value("payload", std::string());
  // An empty payload has no type letter and is dropped.
  if (payload.empty()) return;
  if (payload[0] == 'c') {
    // window.close() from a subframe raises nothing.
    if (frame == target_id)
      on_close.fire<wv::WebView*, wv::Unknown*>(reinterpret_cast<wv::WebView*>(webview_unknown()),
                                                nullptr);
    return;
  }
  // Any other type letter is ignored.
  if (payload[0] != 'm' && payload[0] != 'j') return;
  const std::string source = browser->sessions.url_of_frame(*s, frame);
  // The message as JSON, as the runtime hands it on: a string posted is 'm' and its text.
  const std::string message =
      payload[0] == 'm'
          ? json(payload.substr(1)).dump(-1, ' ', false, json::error_handler_t::replace)
          : payload.substr(1);
  // For the payload mhello the message above is the JSON string "hello" with its quotes, with
  // invalid UTF-8 replaced rather than thrown on; a 'j' payload is passed on unchanged.
  wv::Unknown* args = make_message_args(source, message);
  // A message from a frame no longer in frames raises nothing, though its arguments are still made
  // and released.
  if (frame == target_id) {
    on_message.fire<wv::WebView*, wv::WebMessageArgs*>(
        reinterpret_cast<wv::WebView*>(webview_unknown()),
        reinterpret_cast<wv::WebMessageArgs*>(args));
  } else if (auto it = frames.find(frame); it != frames.end()) {
    frame_obj(it->second)
        ->on_message.fire<wv::Frame*, wv::WebMessageArgs*>(
            it->second.get(), reinterpret_cast<wv::WebMessageArgs*>(args));
  }
  args->vtbl->unknown.Release(args);
}

// With an empty frame the script runs in the view's own session and default context; otherwise it
// runs in the session holding that frame, under its recorded context id. Apart from an unusable
// view, which is refused at once, the call returns S_OK and the handler gets its result later on
// the UI thread, as E_FAIL and null when the frame has no known context.
HRESULT execute_script(const std::shared_ptr<View>& v, const std::string& frame, LPCWSTR script,
                       wv::Unknown* handler) {
  if (!v->usable()) return kInvalidState;
  // done keeps the program's handler until one of the completions below invokes it.
  auto done = keep_handler(handler, wv::kExecuteScriptCompleted);
  // returnByValue asks for the value itself, so the reply can be dumped as JSON text.
  json params = {{"expression", narrow(script)}, {"returnByValue", true}};
  std::string session = v->session;
  if (!frame.empty()) {
    const auto* holder = v->browser->sessions.session_of_frame(v->label, frame);
    // When no session holds the frame, the iterator stays default-made and is never compared,
    // since the null check comes first.
    auto context =
        holder ? holder->frame_context.find(frame) : decltype(holder->frame_context.end()){};
    if (holder == nullptr || context == holder->frame_context.end()) {
      // Posted rather than invoked here, so the handler never runs inside ExecuteScript.
      post_to_ui([done] { invoke<HRESULT, LPCWSTR>(done, E_FAIL, L"null"); });
      return S_OK;
    }
    session = holder->id;
    params["contextId"] = context->second;
  }
  v->browser->devtools.call(
      "Runtime.evaluate", std::move(params), session, [done](const json& result, bool failed) {
        // The text stays null on failure, on a thrown exception and when the result has no value;
        // evaluating 1+1 gives result.value 2 and the text 2. Only a failed call gives E_FAIL, so
        // an exception still reports S_OK.
        std::string text = "null";
        const auto r = result.value("result", json::object());
        if (!failed && !result.contains("exceptionDetails") && r.contains("value"))
          text = r["value"].dump();
        invoke<HRESULT, LPCWSTR>(done, failed ? E_FAIL : S_OK, widen(text).c_str());
      });
  return S_OK;
}

// Each maker below returns a new object that the caller releases when done, as on_binding does
// with the message arguments.
wv::Unknown* make_message_args(const std::string& source, const std::string& json_text) {
  auto* m = new MessageArgsObj;
  m->source = source;
  m->json_text = json_text;
  return m->as<wv::Unknown>();
}

wv::Unknown* make_kind_args(int kind) {
  auto* a = new KindArgsObj;
  a->kind = kind;
  return a->as<wv::Unknown>();
}

wv::Unknown* make_download_args() {
  return (new DownloadArgsObj)->as<wv::Unknown>();
}

}  // namespace qb::live
