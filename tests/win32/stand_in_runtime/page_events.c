/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * what the commands send: requests, messages, downloads, focus moves. */

/* ---- the test's commands ---- */

static char* script_text;
static char* script_at;

/* Decodes %XX escapes in place; the output is never longer than the input. It returns the decoded
   length, which counts NUL bytes: "a%00b" gives 3. A '%' with fewer than two characters after it
   is copied as it stands. */
static size_t unescape(char* s) {
  char* out = s;
  for (char* in = s; *in; ++in) {
    if (in[0] == '%' && in[1] && in[2]) {
      char hex[3] = {in[1], in[2], 0};
      *out++ = (char)strtol(hex, NULL, 16);
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
  return (size_t)(out - s);
}

/* Splits one line into at most `max` fields in place; returns the count. */
static int fields(char* line, char** f, size_t* n, int max) {
  /* Tabs become terminators. Once max fields are taken, the rest of the line is dropped, since the
     last field's tab has already been cut. */
  int count = 0;
  while (count < max) {
    f[count] = line;
    char* tab = strchr(line, '\t');
    if (tab) *tab = 0;
    /* The decoded length is kept per field, so a body with NUL bytes keeps its true size. */
    n[count] = unescape(f[count]);
    ++count;
    if (!tab) break;
    line = tab + 1;
  }
  return count;
}

/* A copy of the n bytes at s, NUL-ended, with the first "@KEY@" replaced by the
 * page's invoke key: a test cannot know the key before the program makes it. */
static char* with_key(const char* s, size_t n) {
  /* The buffer is sized for the longest key: the replacement adds strlen(st.key) bytes, which is
     less than sizeof st.key, and takes away the 5 bytes of "@KEY@". Only the first "@KEY@" is
     replaced. */
  char* out = malloc(n + sizeof st.key + 1);
  memcpy(out, s, n);
  out[n] = 0;
  char* key = strstr(out, "@KEY@");
  if (key) {
    /* The tail is shifted first with memmove, because source and destination overlap, and only
       then is the key copied into the gap. */
    memmove(key + strlen(st.key), key + 5, strlen(key + 5) + 1);
    memcpy(key, st.key, strlen(st.key));
  }
  return out;
}

/* Hands one request to the host's handlers; `in_burst` requests are tallied, not logged. */
static void send_request(Request* r, int in_burst, uint64_t expected) {
  /* Ids increase for every request, including unmatched and burst ones. */
  int id = ++st.next_request;
  int matched = 0;
  /* A request must match at least one filter; otherwise it never reaches a handler and is
     released. */
  for (int i = 0; i < st.filter_count; ++i) matched |= glob(st.filters[i], r->uri);
  if (!matched) {
    if (in_burst)
      ++burst.wrong;
    else
      record("unfiltered", "i", id, NULL);
    obj_release(&r->obj);
    return;
  }
  Args* a = make_obj(sizeof(Args), wra_vtbl, wra_iids);
  a->obj.destroy = args_destroy;
  a->request = r;
  a->id = id;
  a->in_burst = in_burst;
  a->expected = expected;
  /* requests_open counts only requests that are logged, not burst ones. */
  if (!in_burst) {
    ++requests_open;
    record("request", "i", id, "w", r->method, "w", r->uri, NULL);
  }
  /* Every request handler sees the same args, in the order they were added, with the webview as
     sender. */
  for (int i = 0; i < st.request_handlers; ++i) invoke_event(st.on_request[i], st.webview, a);
  /* When no handler has set deferred, the response is reported as soon as the handlers return. */
  if (!a->deferred) report_response(a);
  /* Drops the creator's reference; a handler that defers must hold its own. */
  obj_release(&a->obj);
}

static Request* make_request(const char* method, const char* uri, const char* headers,
                             const char* body, size_t body_size) {
  Request* r = make_obj(sizeof(Request), req_vtbl, req_iids);
  r->obj.destroy = request_destroy;
  r->method = wide(method, strlen(method));
  r->uri = wide(uri, strlen(uri));
  /* Only the headers go through with_key; method and URI are just widened. */
  r->headers = with_key(headers, strlen(headers));
  r->body_size = body_size;
  r->body = malloc(body_size + 1);
  memcpy(r->body, body, body_size);
  return r;
}

static void run_request(char** f, size_t* n, int count) {
  /* Missing fields default to empty. For example, "request\tPOST\t/a\t\tx%00y" gives a 3-byte
     body. */
  char* uri = count > 2 ? f[2] : "";
  char* headers = count > 3 ? f[3] : "";
  (void)n;
  send_request(make_request(f[1], uri, headers, count > 4 ? f[4] : "", count > 4 ? n[4] : 0), 0, 0);
}

typedef struct MessageArgs {
  Obj obj;
  wchar_t* source;
  wchar_t* text;
} MessageArgs;
static void* msg_vtbl[MSG_SLOTS];
static const char* const msg_iids[] = {"0f99a40c-e962-4207-9e92-e3d542eff849", NULL};
static void message_destroy(Obj* o) {
  free(((MessageArgs*)o)->source);
  free(((MessageArgs*)o)->text);
}
/* A message's arguments: its page's address and its text, both UTF-8. */
static MessageArgs* make_message(const char* source, size_t source_size, const char* text) {
  MessageArgs* m = make_obj(sizeof(MessageArgs), msg_vtbl, msg_iids);
  m->obj.destroy = message_destroy;
  m->source = wide(source, source_size);
  m->text = wide(text, strlen(text));
  return m;
}
static HRESULT STDMETHODCALLTYPE msg_get_source(MessageArgs* m, LPWSTR* out) {
  if (!on_host("get_Source")) return WRONG_THREAD;
  *out = task_wcs(m->source);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE msg_get_string(MessageArgs* m, LPWSTR* out) {
  if (!on_host("TryGetWebMessageAsString")) return WRONG_THREAD;
  *out = task_wcs(m->text);
  return S_OK;
}

typedef struct DownloadArgs {
  Obj obj;
  BOOL handled;
  BOOL cancel;
} DownloadArgs;
static void* dl_vtbl[DL_SLOTS];
static const char* const dl_iids[] = {"e99bbe21-43e9-4544-a732-282764eafa60", NULL};
static HRESULT STDMETHODCALLTYPE dl_put_handled(DownloadArgs* d, BOOL on) {
  if (!on_host("put_Handled")) return WRONG_THREAD;
  d->handled = on;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE dl_put_cancel(DownloadArgs* d, BOOL on) {
  if (!on_host("put_Cancel")) return WRONG_THREAD;
  d->cancel = on;
  return S_OK;
}

typedef struct MoveFocusArgs {
  Obj obj;
  int reason;
  BOOL handled;
} MoveFocusArgs;
/* The three getter and setter slots follow the three base slots, and MFA_SLOTS sizes the table. */
enum { MFA_GetReason = 3, MFA_GetHandled = 4, MFA_PutHandled = 5, MFA_SLOTS = 6 };
static void* mfa_vtbl[MFA_SLOTS];
static const char* const mfa_iids[] = {"2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d", NULL};
static HRESULT STDMETHODCALLTYPE mfa_get_reason(MoveFocusArgs* a, int* out) {
  if (!on_host("get_Reason")) return WRONG_THREAD;
  *out = a->reason;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE mfa_get_handled(MoveFocusArgs* a, BOOL* out) {
  if (!on_host("get_Handled")) return WRONG_THREAD;
  *out = a->handled;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE mfa_put_handled(MoveFocusArgs* a, BOOL on) {
  if (!on_host("put_Handled")) return WRONG_THREAD;
  a->handled = on;
  return S_OK;
}

/* Another top-level window of ours, to take the foreground from the program's. */
static HWND other_window(void) {
  /* Made on first use and then reused; the window class is registered only that once. */
  static HWND other;
  if (other == NULL) {
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QbStandInOther";
    RegisterClassW(&wc);
    /* With no parent it is a top-level window of this process, which is why record_top_level skips
       it by handle. */
    other = CreateWindowW(L"QbStandInOther", L"Another program", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                          200, NULL, NULL, NULL, NULL);
  }
  return other;
}

/* The program's top-level windows: class, shown?, caption, client size, and the
 * colour in the middle of the client area. */
static BOOL CALLBACK record_top_level(HWND w, LPARAM param) {
  (void)param;
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  /* Only this process's windows are recorded, leaving out the other window. */
  if (process != GetCurrentProcessId() || w == other_window()) return TRUE;
  wchar_t class_name[64] = {0}, caption[128] = {0};
  GetClassNameW(w, class_name, 64);
  GetWindowTextW(w, caption, 128);
  RECT r;
  GetClientRect(w, &r);
  HDC dc = GetDC(w);
  /* The pixel at the middle of the client area: an 800 by 600 client area samples (400, 300). */
  COLORREF c = GetPixel(dc, r.right / 2, r.bottom / 2);
  ReleaseDC(w, dc);
  char colour[16];
  /* The colour is logged as rrggbb hex, so pure red prints "ff0000". */
  snprintf(colour, sizeof colour, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  record("top-level", "w", class_name, "i", IsWindowVisible(w) != 0, "w", caption, "i",
         (int)r.right, "i", (int)r.bottom, "s", colour, NULL);
  return TRUE;
}

static HostObj* held_environment;
void release_environment(void) {
  /* Every top-level window is logged before the held environment handler is completed with
     st.environment. */
  EnumWindows(record_top_level, 0);
  complete_later(held_environment, S_OK, st.environment, NULL);
  /* Cleared so that the held environment handler is not completed a second time. */
  held_environment = NULL;
}
