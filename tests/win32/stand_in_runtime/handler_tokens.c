/* Part of stand_in_runtime.c (included there): the tokens of the host's event
 * handlers. Every add_ gives a token of its own; a remove_ names the event and the
 * token, and is recorded with whether that token was one its own add_ gave (and not
 * taken back yet): the checks want every handler removed, each by its own token,
 * when the view closes. A removed handler hears nothing more. */

enum { MAX_TOKENS = 128 };
typedef struct Given {
  const char* what;
  int64_t token;
  HostObj* handler;
} Given;
static Given given[MAX_TOKENS];
static int given_count;

static void token_given(const char* what, int64_t token, HostObj* handler) {
  if (given_count < MAX_TOKENS)
    given[given_count++] = (Given){.what = what, .token = token, .handler = handler};
}

/* Lets go of a removed handler wherever the webview keeps it. */
static void drop_handler(HostObj* h) {
  HostObj** slots[] = {&st.on_message,        &st.on_close,        &st.on_full_screen,
                       &st.on_download,       &st.on_got_focus,    &st.on_lost_focus,
                       &st.on_move_focus,     &st.on_title,        &st.on_frame_created,
                       &st.on_process_failed, &navigation_starting};
  for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
    if (*slots[i] != h) continue;
    host_release(h);
    *slots[i] = NULL;
    return;
  }
  for (int i = 0; i < st.request_handlers; ++i) {
    if (st.on_request[i] != h) continue;
    host_release(h);
    memmove(&st.on_request[i], &st.on_request[i + 1],
            (size_t)(st.request_handlers - i - 1) * sizeof st.on_request[0]);
    --st.request_handlers;
    return;
  }
}

static HRESULT remove_event(void* self, const char* method, const char* what, Token t) {
  if (!on_host(method)) return WRONG_THREAD;
  if (stale(self, method)) return INVALID_STATE;
  int own = 0;
  for (int i = 0; i < given_count; ++i) {
    if (given[i].token != t.value || given[i].handler == NULL) continue;
    own = strcmp(given[i].what, what) == 0;
    if (own) {
      drop_handler(given[i].handler);
      given[i].handler = NULL;
    }
    break;
  }
  record("remove", "s", what, "i", own, NULL);
  return S_OK;
}

#define REMOVE(name)                                                   \
  static HRESULT STDMETHODCALLTYPE remove_##name(Obj* self, Token t) { \
    return remove_event(self, "remove_" #name, #name, t);              \
  }
REMOVE(NavigationStarting)
REMOVE(ProcessFailed)
REMOVE(WebMessageReceived)
REMOVE(ContainsFullScreenElementChanged)
REMOVE(WebResourceRequested)
REMOVE(WindowCloseRequested)
REMOVE(FrameCreated)
REMOVE(DownloadStarting)
REMOVE(MoveFocusRequested)
REMOVE(GotFocus)
REMOVE(LostFocus)
#undef REMOVE

/* Each remove_ right after its add_, as in the interface reference. */
static void build_removal_slots(void) {
  controller_vtbl[CTL_AddMoveFocusRequested + 1] = (void*)remove_MoveFocusRequested;
  controller_vtbl[CTL_AddGotFocus + 1] = (void*)remove_GotFocus;
  controller_vtbl[CTL_AddLostFocus + 1] = (void*)remove_LostFocus;
  webview_vtbl[WV_AddNavigationStarting + 1] = (void*)remove_NavigationStarting;
  webview_vtbl[WV_AddProcessFailed + 1] = (void*)remove_ProcessFailed;
  webview_vtbl[WV_AddWebMessageReceived + 1] = (void*)remove_WebMessageReceived;
  webview_vtbl[WV_AddFullScreenChanged + 1] = (void*)remove_ContainsFullScreenElementChanged;
  webview_vtbl[WV_AddWebResourceRequested + 1] = (void*)remove_WebResourceRequested;
  webview_vtbl[WV_AddWindowCloseRequested + 1] = (void*)remove_WindowCloseRequested;
  webview_vtbl[WV_AddFrameCreated + 1] = (void*)remove_FrameCreated;
  webview_vtbl[WV_AddDownloadStarting + 1] = (void*)remove_DownloadStarting;
}
