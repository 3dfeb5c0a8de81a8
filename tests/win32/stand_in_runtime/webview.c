/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the webview: scripts, handlers, filters, navigation. */

/* ---- the webview ---- */

static void script_added_run(Task* t) {
  /* The task's text is the script's id, so complete_run passes it as a string to the handler. */
  complete_run(t);
}

static HRESULT STDMETHODCALLTYPE wv_add_script(Obj* self, LPCWSTR script, HostObj* handler) {
  (void)self;
  if (!on_host("AddScriptToExecuteOnDocumentCreated")) return WRONG_THREAD;
  /* A null h means no completion is queued, though the script is still recorded and its key still
     taken. */
  HostObj* h = keep_handler(handler, IID_SCRIPT_COMPLETED, "script added");
  record("script", "w", script, NULL);
  /* The invoke key the page would hold, so the commands can present it as "@KEY@". */
  char* text = utf8(script);
  /* For a script holding invokeKey = "abc", st.key becomes "abc"; a key too long for st.key with
     its terminator leaves the key from before. */
  const char* at = strstr(text, "invokeKey = \"");
  if (at) {
    at += strlen("invokeKey = \"");
    const char* end = strchr(at, '"');
    if (end && (size_t)(end - at) < sizeof st.key) {
      memcpy(st.key, at, (size_t)(end - at));
      st.key[end - at] = 0;
    }
  }
  free(text);
  /* When hold_script takes the handler, its completion is left to it and nothing is queued here. */
  if (h && hold_script(h)) return S_OK;
  if (h) {
    /* Counts over every call: the first script added answers "1", the second "2". */
    static int n = 0;
    wchar_t id[16];
    swprintf(id, 16, L"%d", ++n);
    Task* t = calloc(1, sizeof *t);
    t->run = script_added_run;
    t->handler = h;
    t->text = _wcsdup(id);
    later(t);
  }
  return S_OK;
}

/* A reply to a burst's message: the error callback of that message, with the refusal,
 * once. False for a script that is no such reply (it is logged as usual). */
static int burst_reply(LPCWSTR script) {
  int id = 0;
  if (swscanf(script, L"window.__KAVRI_INTERNALS__.runCallback(%d, ", &id) != 1) return 0;
  /* Error callbacks sit at odd offsets from burst.first_callback: with 100, id 101 is index 0 and
     103 is index 1; 102 has an even offset and is not a reply. */
  int index = (id - burst.first_callback - 1) / 2;
  if (index < 0 || index >= burst.count || (id - burst.first_callback) % 2 != 1) return 0;
  wchar_t want[256];
  swprintf(want, 256, L"window.__KAVRI_INTERNALS__.runCallback(%d, \"%hs\")", id, burst.refusal);
  /* A text other than the refusal wanted counts as wrong but is still that message's reply. */
  if (wcscmp(script, want) != 0) ++burst.wrong;
  /* A second reply to the same index is counted as twice and does not answer again. */
  if (burst.seen[index]++) {
    ++burst.twice;
    return 1;
  }
  burst_answered();
  return 1;
}
static HRESULT STDMETHODCALLTYPE wv_execute(Obj* self, LPCWSTR script, HostObj* handler) {
  if (!on_host("ExecuteScript")) return WRONG_THREAD;
  if (stale(self, "ExecuteScript")) return INVALID_STATE;
  /* Replies to a burst's messages are kept out of the log; their handlers still get "null" later. */
  if (burst.active && strcmp(burst.kind, "message") == 0 && burst_reply(script)) {
    if (handler) {
      HostObj* h = keep_handler(handler, IID_EXECUTE_COMPLETED, "script executed");
      /* complete_later takes over the reference from keep_handler. */
      if (h) complete_later(h, S_OK, NULL, L"null");
    }
    return S_OK;
  }
  record("execute", "w", script, NULL);
  if (handler) {
    HostObj* h = keep_handler(handler, IID_EXECUTE_COMPLETED, "script executed");
    if (h) complete_later(h, S_OK, NULL, L"null");
  }
  return S_OK;
}

static HRESULT add_generic(HostObj** slot, HostObj* h, const char* iid, const char* what,
                           Token* t) {
  /* S_OK only when keep_event has left a handler in the slot. */
  keep_event(slot, h, iid, what, t);
  return *slot ? S_OK : E_NOINTERFACE;
}
/* Kept on its own rather than in st. */
static HostObj* navigation_starting;
static HRESULT STDMETHODCALLTYPE wv_add_navigation_starting(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_NavigationStarting")) return WRONG_THREAD;
  return add_generic(&navigation_starting, h, IID_NAVIGATION_STARTING, "NavigationStarting", t);
}
static HRESULT STDMETHODCALLTYPE wv_add_web_message(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_WebMessageReceived")) return WRONG_THREAD;
  return add_generic(&st.on_message, h, IID_WEB_MESSAGE_RECEIVED, "WebMessageReceived", t);
}
static HRESULT STDMETHODCALLTYPE wv_add_full_screen(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_ContainsFullScreenElementChanged")) return WRONG_THREAD;
  return add_generic(&st.on_full_screen, h, IID_FULL_SCREEN_CHANGED,
                     "ContainsFullScreenElementChanged", t);
}
static HRESULT STDMETHODCALLTYPE wv_get_full_screen(Obj* s, BOOL* out) {
  (void)s;
  if (!on_host("get_ContainsFullScreenElement")) return WRONG_THREAD;
  *out = st.full_screen;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_request(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_WebResourceRequested")) return WRONG_THREAD;
  HostObj* kept = NULL;
  keep_event(&kept, h, IID_WEB_RESOURCE_REQUESTED, "WebResourceRequested", t);
  if (kept == NULL) return E_NOINTERFACE;
  /* Up to MAX_HANDLERS handlers are kept; a further one still gets S_OK but is not stored. */
  if (st.request_handlers < MAX_HANDLERS) st.on_request[st.request_handlers++] = kept;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_close(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_WindowCloseRequested")) return WRONG_THREAD;
  return add_generic(&st.on_close, h, IID_WINDOW_CLOSE_REQUESTED, "WindowCloseRequested", t);
}
static HRESULT STDMETHODCALLTYPE wv_add_download(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_DownloadStarting")) return WRONG_THREAD;
  return add_generic(&st.on_download, h, IID_DOWNLOAD_STARTING, "DownloadStarting", t);
}
static HRESULT STDMETHODCALLTYPE wv_add_process_failed(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_ProcessFailed")) return WRONG_THREAD;
  return add_generic(&st.on_process_failed, h, IID_PROCESS_FAILED, "ProcessFailed", t);
}
static HRESULT STDMETHODCALLTYPE wv_reload(Obj* s) {
  if (!on_host("Reload")) return WRONG_THREAD;
  if (stale(s, "Reload")) return INVALID_STATE;
  record("reload", NULL);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_frame_created(Obj* s, HostObj* h, Token* t) {
  (void)s;
  if (!on_host("add_FrameCreated")) return WRONG_THREAD;
  return add_generic(&st.on_frame_created, h, IID_FRAME_CREATED, "FrameCreated", t);
}
static HRESULT STDMETHODCALLTYPE wv_add_unexpected(Obj* s, HostObj* h, Token* t) {
  (void)s;
  (void)h;
  (void)t;
  record("unexpected-handler", NULL);
  return E_NOTIMPL;
}
static HRESULT add_filter(LPCWSTR uri, int context, int kinds, int with_kinds) {
  record(with_kinds ? "filter-with-kinds" : "filter", "w", uri, "i", context, "i", kinds, NULL);
  /* Every filter is recorded, but only the first MAX_FILTERS patterns are kept in st.filters. */
  if (st.filter_count < MAX_FILTERS) st.filters[st.filter_count++] = _wcsdup(uri);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wv_add_filter(Obj* s, LPCWSTR uri, int context) {
  (void)s;
  if (!on_host("AddWebResourceRequestedFilter")) return WRONG_THREAD;
  return add_filter(uri, context, 0, 0);
}
static HRESULT STDMETHODCALLTYPE wv_add_filter_kinds(Obj* s, LPCWSTR uri, int context, int kinds) {
  (void)s;
  if (!on_host("AddWebResourceRequestedFilterWithRequestSourceKinds")) return WRONG_THREAD;
  /* A zero kinds mask is refused before it is recorded. */
  if (kinds == 0) return E_INVALIDARG;
  return add_filter(uri, context, kinds, 1);
}
static void start_script(void);
static HRESULT STDMETHODCALLTYPE wv_navigate(Obj* s, LPCWSTR uri) {
  (void)s;
  if (!on_host("Navigate")) return WRONG_THREAD;
  if (stale(s, "Navigate")) return INVALID_STATE;
  record("navigate", "w", uri, NULL);
  free(st.source);
  st.source = _wcsdup(uri);
  /* The command script starts at the first navigation only; later ones just record and replace the
     source. */
  if (!st.script_started) {
    st.script_started = 1;
    start_script();
  }
  return S_OK;
}

/* Declared here because requests.c, which defines it, comes later in the include order. */
static LPWSTR task_wcs(const wchar_t* s);
static HRESULT STDMETHODCALLTYPE wv_get_source(Obj* s, LPWSTR* out) {
  if (!on_host("get_Source")) return WRONG_THREAD;
  if (stale(s, "get_Source")) return INVALID_STATE;
  *out = task_wcs(st.source ? st.source : L"about:blank");
  return S_OK;
}
