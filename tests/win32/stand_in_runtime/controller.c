/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the controller. */

/* ---- controller ---- */

static HRESULT STDMETHODCALLTYPE ctl_put_visible(Obj* self, BOOL on) {
  (void)self;
  /* Each controller method first checks on_host with its own name; called off the host thread, it
     returns WRONG_THREAD and records nothing. */
  if (!on_host("put_IsVisible")) return WRONG_THREAD;
  record("controller", "s", "IsVisible", "i", on, NULL);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_put_bounds(Obj* self, RECT r) {
  (void)self;
  if (!on_host("put_Bounds")) return WRONG_THREAD;
  record("controller", "s", "Bounds", "i", (int)r.left, "i", (int)r.top, "i", (int)r.right, "i",
         (int)r.bottom, NULL);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_put_background(Obj* self, Color4 c) {
  (void)self;
  if (!on_host("put_DefaultBackgroundColor")) return WRONG_THREAD;
  /* Recorded in the order alpha, red, green, blue. */
  record("controller", "s", "DefaultBackgroundColor", "i", c.a, "i", c.r, "i", c.g, "i", c.b, NULL);
  return S_OK;
}
/* The engine takes files dropped on its windows (and the page gets them) until told
 * otherwise. */
static BOOL allow_external_drop = TRUE;
static HRESULT STDMETHODCALLTYPE ctl_put_allow_external_drop(Obj* self, BOOL on) {
  (void)self;
  if (!on_host("put_AllowExternalDrop")) return WRONG_THREAD;
  record("controller", "s", "AllowExternalDrop", "i", on, NULL);
  /* Stored for the drop-file command to report. */
  allow_external_drop = on;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_add_got_focus(Obj* self, HostObj* h, Token* t) {
  (void)self;
  if (!on_host("add_GotFocus")) return WRONG_THREAD;
  keep_event(&st.on_got_focus, h, IID_FOCUS_CHANGED, "GotFocus", t);
  /* The result follows from whether keep_event filled the slot. */
  return st.on_got_focus ? S_OK : E_NOINTERFACE;
}
static HRESULT STDMETHODCALLTYPE ctl_add_lost_focus(Obj* self, HostObj* h, Token* t) {
  (void)self;
  if (!on_host("add_LostFocus")) return WRONG_THREAD;
  keep_event(&st.on_lost_focus, h, IID_FOCUS_CHANGED, "LostFocus", t);
  return st.on_lost_focus ? S_OK : E_NOINTERFACE;
}
static HRESULT STDMETHODCALLTYPE ctl_move_focus(Obj* self, int reason) {
  (void)self;
  if (!on_host("MoveFocus")) return WRONG_THREAD;
  record("controller", "s", "MoveFocus", "i", reason, NULL);
  /* The engine's window takes the keyboard: the container stands in for it. */
  SetFocus(st.parent);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_add_move_focus(Obj* self, HostObj* h, Token* t) {
  (void)self;
  if (!on_host("add_MoveFocusRequested")) return WRONG_THREAD;
  keep_event(&st.on_move_focus, h, IID_MOVE_FOCUS_REQUESTED, "MoveFocusRequested", t);
  return st.on_move_focus ? S_OK : E_NOINTERFACE;
}
static HRESULT STDMETHODCALLTYPE ctl_notify_moved(Obj* self) {
  (void)self;
  if (!on_host("NotifyParentWindowPositionChanged")) return WRONG_THREAD;
  record("controller", "s", "NotifyParentWindowPositionChanged", NULL);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_close(Obj* self) {
  (void)self;
  if (!on_host("Close")) return WRONG_THREAD;
  record("controller", "s", "Close", NULL);
  /* controller_closed is told which method closed it. */
  controller_closed("Close");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_get_webview(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_CoreWebView2")) return WRONG_THREAD;
  /* The webview is made on the first call and kept in st; each call adds a reference for the
     caller, so st keeps its own. */
  if (st.webview == NULL) st.webview = make_obj(sizeof(Obj), webview_vtbl, webview_iids);
  obj_add_ref(st.webview);
  *out = st.webview;
  return S_OK;
}
