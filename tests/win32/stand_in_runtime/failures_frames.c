/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * process failures and iframes. */

/* ---- engine failures and frames ---- */

typedef struct KindArgs {
  Obj obj;
  int kind;
} KindArgs;
static void* pfa_vtbl[4];
static const char* const pfa_iids[] = {"8155a9a4-1474-4a86-8cae-151b0fa6b8ca", NULL};
/* Only the thread is checked, so the kind stays readable after the browser generation has moved
   on. */
static HRESULT STDMETHODCALLTYPE pfa_get_kind(KindArgs* a, int* out) {
  if (!on_host("get_ProcessFailedKind")) return WRONG_THREAD;
  *out = a->kind;
  return S_OK;
}

/* The browser process ends: everything it made is gone; the host must make a new
 * environment, controller and webview, which start from a clean slate here. */
static void browser_exits(void) {
  record("browser-exited", NULL);
  /* Bumping the generation makes stale() refuse every object made before this point, even those
     the host still holds. */
  ++browser_generation;
  /* Every single-handler slot of the webview and controller; each is released and set to NULL, so
     a later invoke_event on it returns S_OK silently. */
  HostObj** handlers[] = {&st.on_message,       &st.on_close,     &st.on_full_screen,
                          &st.on_download,      &st.on_got_focus, &st.on_lost_focus,
                          &st.on_move_focus,    &st.on_title,     &st.on_frame_created,
                          &st.on_process_failed};
  for (size_t i = 0; i < sizeof handlers / sizeof handlers[0]; ++i) {
    if (*handlers[i]) host_release(*handlers[i]);
    *handlers[i] = NULL;
  }
  /* Request handlers and URI filters are dropped as well, so a new webview starts with none. */
  for (int i = 0; i < st.request_handlers; ++i) host_release(st.on_request[i]);
  st.request_handlers = 0;
  for (int i = 0; i < st.filter_count; ++i) free(st.filters[i]);
  st.filter_count = 0;
  /* Only our own references are dropped here; objects the host still holds stay alive but answer
     INVALID_STATE. */
  if (st.webview) obj_release(st.webview);
  st.webview = NULL;
  if (st.controller) obj_release(st.controller);
  st.controller = NULL;
}

/* Frame ids run from 1 to 15; id 0 stands for the page itself when it is given as a parent. */
enum { MAX_FRAMES = 16, FRAME_SLOTS = 32 };
typedef struct FrameObj {
  Obj obj;
  int id;
  /* Set by frame_gone and never cleared; the frame stays in frames[], so its id cannot be made
     again. */
  int gone;
  HostObj* on_message;
  HostObj* on_destroyed;
  HostObj* on_child;
} FrameObj;
/* Indexed by frame id; each entry holds the reference from make_obj, which is not released here. */
static FrameObj* frames[MAX_FRAMES];
static void* frame_vtbl[FRAME_SLOTS];
static const char* const frame_iids[] = {"f1131a5e-9ba9-11eb-a8b3-0242ac130003",
                                         "7a6a5834-d185-4dbf-b63f-4a9bc43107d4",
                                         "3598cfa2-d85d-5a9f-9228-4dde1f59ec64", NULL};
static HRESULT STDMETHODCALLTYPE frame_add_destroyed(FrameObj* f, HostObj* h, Token* t) {
  if (!on_host("Frame.add_Destroyed")) return WRONG_THREAD;
  return add_generic(&f->on_destroyed, h, IID_FRAME_DESTROYED, "Frame.Destroyed", t);
}
static HRESULT STDMETHODCALLTYPE frame_is_destroyed(FrameObj* f, BOOL* out) {
  *out = f->gone;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE frame_execute(FrameObj* f, LPCWSTR script, HostObj* handler) {
  if (!on_host("Frame.ExecuteScript")) return WRONG_THREAD;
  if (stale(f, "Frame.ExecuteScript")) return INVALID_STATE;
  /* A removed frame refuses scripts and logs frame-execute-after-gone; stale() is checked first. */
  if (f->gone) {
    record("frame-execute-after-gone", "i", f->id, NULL);
    return INVALID_STATE;
  }
  record("frame-execute", "i", f->id, "w", script, NULL);
  /* The handler is optional. One that answers for its id completes later with the result text
     "null"; one that does not still leaves the script logged and S_OK returned. */
  if (handler) {
    HostObj* h = keep_handler(handler, IID_EXECUTE_COMPLETED, "frame script executed");
    if (h) complete_later(h, S_OK, NULL, L"null");
  }
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE frame_add_message(FrameObj* f, HostObj* h, Token* t) {
  if (!on_host("Frame.add_WebMessageReceived")) return WRONG_THREAD;
  return add_generic(&f->on_message, h, IID_FRAME_MESSAGE, "Frame.WebMessageReceived", t);
}
static HRESULT STDMETHODCALLTYPE frame_add_child(FrameObj* f, HostObj* h, Token* t) {
  if (!on_host("Frame.add_FrameCreated")) return WRONG_THREAD;
  return add_generic(&f->on_child, h, IID_CHILD_FRAME_CREATED, "Frame.FrameCreated", t);
}
typedef struct FrameArgs {
  Obj obj;
  /* Borrowed from frames[] without a reference of its own; each get_Frame adds one for the caller. */
  FrameObj* frame;
} FrameArgs;
static void* fca_vtbl[4];
static const char* const fca_iids[] = {"4d6e7b5e-9baa-11eb-a8b3-0242ac130003", NULL};
static HRESULT STDMETHODCALLTYPE fca_get_frame(FrameArgs* a, Obj** out) {
  if (!on_host("get_Frame")) return WRONG_THREAD;
  obj_add_ref(&a->frame->obj);
  *out = &a->frame->obj;
  return S_OK;
}

/* frame <id> [<parent id>]: an iframe is made in the page, or in another iframe. */
static void frame_created(int id, int parent) {
  /* Ids out of range or already used are ignored. For example, "frame 3 1" makes frame 3 and tells
     frame 1's FrameCreated handler about it. */
  if (id <= 0 || id >= MAX_FRAMES || frames[id]) return;
  FrameObj* f = make_obj(sizeof(FrameObj), frame_vtbl, frame_iids);
  f->id = id;
  frames[id] = f;
  FrameArgs* a = make_obj(sizeof(FrameArgs), fca_vtbl, fca_iids);
  a->frame = f;
  record("frame-created", "i", id, "i", parent, NULL);
  /* A live parent with a child handler is the sender; parent 0 goes to the webview's handler with
     the webview as sender; any other parent is only logged. */
  if (parent > 0 && parent < MAX_FRAMES && frames[parent] && frames[parent]->on_child)
    invoke_event(frames[parent]->on_child, frames[parent], a);
  else if (parent == 0 && st.on_frame_created)
    invoke_event(st.on_frame_created, st.webview, a);
  /* Drops our reference; a handler that keeps the args must have added its own. */
  obj_release(&a->obj);
}

/* frame-gone <id>: the iframe is removed from its page. */
static void frame_gone(int id) {
  if (id <= 0 || id >= MAX_FRAMES || !frames[id]) return;
  FrameObj* f = frames[id];
  f->gone = 1;
  record("frame-gone", "i", id, NULL);
  /* Destroyed is raised with NULL args. */
  if (f->on_destroyed) invoke_event(f->on_destroyed, f, NULL);
}
