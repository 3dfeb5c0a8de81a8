/* A stand-in for the browser runtime's engine library, for checking the program
 * under Wine where no runtime exists. It has the library's name and creating
 * export and implements the interfaces the program's engine uses, declared here
 * on their own, slot by slot from the interface reference, so that a slot the
 * program gets wrong is not hidden by the same mistake on this side.
 *
 * It records every call to the file named by QB_STANDIN_LOG, one line each, fields
 * separated by tabs, texts with '%', controls and non-ASCII bytes percent-escaped.
 * After the first navigation it runs the commands of the file named by
 * QB_STANDIN_SCRIPT, one a line (fields as in the log):
 *   request <method> <uri> <headers, lines ended by %0A> <body>
 *   message <source> <text>
 * (in a request's headers and a message's text, "@KEY@" stands for the invoke key)
 *   close | focus | blur | download <uri> | fullscreen 0|1
 *   wait <ms> | close-window | windows | root (caption? covers the monitor?)
 *   settle <ms>                 waits until every request so far is answered or let
 *                               go, for at most that long
 *   mark <text>                 a line in the log, for the checks to find their place
 *   deactivate | activate       another window of ours takes the foreground, then the
 *                               program's window gets it back (the user's Alt+Tab)
 *   tab-out 1|2                 the user tabs past the page's last element (1, Shift:
 *                               past the first, 2): the engine asks the host to move focus
 *   move                        the program's window is moved
 *   title <text> | caption      the page names itself; the window's caption is read
 *   process-failed <kind>       a process of the engine fails (0: the browser itself,
 *                               which ends every object made so far; 1: the page's
 *                               renderer; 2: the page hangs; 3, 4, 6: others)
 *   frame <id> [<parent id>] | frame-gone <id> | frame-message <id> <source> <text>
 *                               an iframe is made (in the page, or in another iframe),
 *                               goes, or posts a message
 * QB_STANDIN_FAIL makes one step fail: "environment", "controller", or "setting:<name>"
 * (the put_ of that setting), or the first call of one of the answer's methods:
 * "once:CreateWebResourceResponse", "once:put_Response" or "once:GetDeferral";
 * "environment:<n>" or "controller:<n>" fails the first n creations only (a profile
 * whose browser is still ending), "<step>:<n>@<m>" the n after the first m (those of
 * a restart), "controller:invalid-state" every one with
 * ERROR_INVALID_STATE (another instance uses the profile with other options).
 * QB_STANDIN_NO_SOURCE_KINDS=1 plays a runtime older than request source kinds: the
 * webview has no ICoreWebView2_22.
 * More commands:
 *   wait-for <file>             waits until the file exists (at most 30 s): the check
 *                               changes the installed runtime meanwhile
 *   navigation-starting         the page goes to another document
 *   drop-file                   a file is dropped on an engine window whose drop target
 *                               the shell could not replace: records whether the page
 *                               gets it (it does unless the engine was told to take no
 *                               external drop)
 * Loaded a second time (a newer version of the runtime, from another folder), the copy
 * records its own path with each environment and leaves the commands to the first.
 * QB_STANDIN_HOLD_ENVIRONMENT=<ms> holds the environment's completion that long, as a cold engine
 * start does, and records the program's top-level windows just before it answers.
 * QB_STANDIN_STAMP=<file> gets the time the environment was asked for
 * (bench/windows/time_stamp.h). With the environment it records whether the
 * program's window was on the screen when this library was loaded.
 *
 * window_life.c adds the commands and the holds about the window's own life: the
 * system's modal loops, a window closed during its webview's set-up, minimising.
 *
 * Like the runtime, it answers every completion later, through the host thread's
 * message queue, never inside the call, and refuses calls from another thread. */
#include <objidl.h>
// After objidl.h:
#include <psapi.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "bench/windows/time_stamp.h"

/* The event token: one signed 64-bit value. */
typedef struct Token {
  int64_t value;
} Token;

#define WRONG_THREAD ((HRESULT)0x8001010EL)
#define FAILURE ((HRESULT)0x80070005L) /* access denied */

/* ---- log ---- */

static void put_escaped(FILE* f, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c == '%' || c < 0x20 || c >= 0x7F)
      fprintf(f, "%%%02X", c);
    else
      fputc(c, f);
  }
}

static char* utf8(const wchar_t* w) {
  if (w == NULL) w = L"";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
  char* out = malloc(n > 0 ? (size_t)n : 1);
  if (n <= 0) {
    out[0] = 0;
    return out;
  }
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out, n, NULL, NULL);
  return out;
}

static wchar_t* wide(const char* s, size_t n) {
  int w = MultiByteToWideChar(CP_UTF8, 0, s, (int)n, NULL, 0);
  wchar_t* out = malloc(((size_t)w + 1) * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, s, (int)n, out, w);
  out[w] = 0;
  return out;
}

/* record("name", "s:text", "w:wide", "b:bytes+len", "i:int" …, NULL) */
static void record(const char* name, ...) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("QB_STANDIN_LOG", path, sizeof path)) return;
  FILE* f = fopen(path, "ab");
  if (!f) return;
  fputs(name, f);
  va_list ap;
  va_start(ap, name);
  const char* kind;
  while ((kind = va_arg(ap, const char*)) != NULL) {
    fputc('\t', f);
    if (kind[0] == 's') {
      const char* s = va_arg(ap, const char*);
      put_escaped(f, s ? s : "", s ? strlen(s) : 0);
    } else if (kind[0] == 'w') {
      const wchar_t* w = va_arg(ap, const wchar_t*);
      if (w == NULL) {
        fputs("(null)", f);
      } else {
        char* s = utf8(w);
        put_escaped(f, s, strlen(s));
        free(s);
      }
    } else if (kind[0] == 'b') {
      const char* s = va_arg(ap, const char*);
      size_t n = va_arg(ap, size_t);
      put_escaped(f, s, n);
    } else {
      fprintf(f, "%d", va_arg(ap, int));
    }
  }
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

static int failing(const char* what) {
  char value[128];
  DWORD n = GetEnvironmentVariableA("QB_STANDIN_FAIL", value, sizeof value);
  return n > 0 && n < sizeof value && strcmp(value, what) == 0;
}
/* "once:<method>": that method fails the first time only, as a runtime short of
 * memory for a moment would. */
static int failing_once(const char* method) {
  static char failed[64];
  char want[96];
  snprintf(want, sizeof want, "once:%s", method);
  if (strcmp(failed, method) == 0 || !failing(want)) return 0;
  snprintf(failed, sizeof failed, "%s", method);
  record("failed-once", "s", method, NULL);
  return 1;
}

/* ---- bursts: many requests or messages at once, each answer checked, tallied ---- */

static uint64_t fnv1a(const void* data, size_t n, uint64_t h) {
  const unsigned char* p = data;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}
#define FNV_START 0xcbf29ce484222325ULL
/* The hash of one answer: status, then body. */
static uint64_t answer_hash(int status, const char* body, size_t n) {
  char head[16];
  int len = snprintf(head, sizeof head, "%d\n", status);
  return fnv1a(body, n, fnv1a(head, (size_t)len, FNV_START));
}
static struct {
  int active;
  char kind[16];
  int count, answered, wrong, twice, released;
  int first_callback;
  unsigned char* seen; /* per message: replies seen */
  char refusal[128];   /* the refusal text a reply must carry */
  ULONGLONG started, finished;
  int waited;
} burst;
static void burst_answered(void) {
  if (++burst.answered == burst.count) burst.finished = GetTickCount64();
}

void next_command(void);

/* ---- identifiers (registry text form, as the reference gives them) ---- */

static GUID parse_iid(const char* s) {
  GUID g;
  unsigned int d[11];
  sscanf(s, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
         &d[6], &d[7], &d[8], &d[9], &d[10]);
  g.Data1 = d[0];
  g.Data2 = (unsigned short)d[1];
  g.Data3 = (unsigned short)d[2];
  for (int i = 0; i < 8; ++i) g.Data4[i] = (unsigned char)d[3 + i];
  return g;
}
static int is_iid(REFIID iid, const char* text) {
  GUID g = parse_iid(text);
  return memcmp(iid, &g, sizeof g) == 0;
}

/* ---- objects: a table of slots, a count, the ids answered ---- */

typedef struct Obj Obj;
struct Obj {
  void* const* vtbl;
  LONG refs;
  const char* const* iids; /* NULL-ended */
  void (*destroy)(Obj*);
  int generation; /* the browser process it belongs to */
};

static DWORD host_thread;
/* Objects made and not yet released by everyone: the host must let go of each. */
static LONG live_objects;
static int on_host(const char* method) {
  if (GetCurrentThreadId() == host_thread) return 1;
  record("wrong-thread", "s", method, NULL);
  return 0;
}

/* An interface this runtime is too old to have, whatever object is asked. */
static const char* refused_iid;
static HRESULT STDMETHODCALLTYPE obj_query(Obj* self, REFIID iid, void** out) {
  if (!on_host("QueryInterface")) return WRONG_THREAD;
  *out = NULL;
  if (refused_iid && is_iid(iid, refused_iid)) return E_NOINTERFACE;
  if (is_iid(iid, "00000000-0000-0000-c000-000000000046")) goto found;
  for (const char* const* id = self->iids; *id; ++id)
    if (is_iid(iid, *id)) goto found;
  return E_NOINTERFACE;
found:
  InterlockedIncrement(&self->refs);
  *out = self;
  return S_OK;
}
static ULONG STDMETHODCALLTYPE obj_add_ref(Obj* self) {
  return (ULONG)InterlockedIncrement(&self->refs);
}
static ULONG STDMETHODCALLTYPE obj_release(Obj* self) {
  if (GetCurrentThreadId() != host_thread) record("wrong-thread", "s", "Release", NULL);
  LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    if (self->destroy) self->destroy(self);
    free(self);
    InterlockedDecrement(&live_objects);
  }
  return (ULONG)left;
}
static HRESULT STDMETHODCALLTYPE not_implemented(void* self) {
  (void)self;
  return E_NOTIMPL;
}

static void fill(void** vtbl, int slots) {
  vtbl[0] = (void*)obj_query;
  vtbl[1] = (void*)obj_add_ref;
  vtbl[2] = (void*)obj_release;
  for (int i = 3; i < slots; ++i) vtbl[i] = (void*)not_implemented;
}

/* The browser process the objects made now belong to; it ends with "process-failed 0". */
static int browser_generation = 1;
static void* make_obj(size_t size, void* const* vtbl, const char* const* iids) {
  InterlockedIncrement(&live_objects);
  Obj* o = calloc(1, size);
  o->vtbl = vtbl;
  o->refs = 1;
  o->iids = iids;
  o->generation = browser_generation;
  return o;
}
/* An object of a browser process that has ended refuses calls, as the runtime's do. */
#define INVALID_STATE ((HRESULT)0x8007139FL)
/* QB_STANDIN_FAIL="<step>:<n>" or "<step>:invalid-state": what this creation of the
 * step answers; `made` counts the step's creations so far. */
static HRESULT failing_times(const char* step, int* made) {
  char value[128];
  DWORD n = GetEnvironmentVariableA("QB_STANDIN_FAIL", value, sizeof value);
  size_t k = strlen(step);
  ++*made;
  if (n == 0 || n >= sizeof value || strncmp(value, step, k) != 0 || value[k] != ':') return S_OK;
  if (strcmp(value + k + 1, "invalid-state") == 0) return INVALID_STATE;
  /* "<n>@<m>": the n after the first m. */
  const char* after = strchr(value + k + 1, '@');
  const int from = after ? atoi(after + 1) : 0;
  return *made > from && *made <= from + atoi(value + k + 1) ? FAILURE : S_OK;
}
static int stale(void* self, const char* method) {
  if (((Obj*)self)->generation == browser_generation) return 0;
  record("stale-call", "s", method, NULL);
  return 1;
}

/* The host's objects: the handlers it passes and its options object. */
typedef struct HostObj {
  void** vtbl;
} HostObj;
static ULONG host_release(HostObj* o) {
  return ((ULONG(STDMETHODCALLTYPE*)(HostObj*))o->vtbl[2])(o);
}
static ULONG host_add_ref(HostObj* o) {
  return ((ULONG(STDMETHODCALLTYPE*)(HostObj*))o->vtbl[1])(o);
}
static HostObj* host_query(HostObj* o, const char* iid) {
  GUID g = parse_iid(iid);
  void* out = NULL;
  if (o && ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, REFIID, void**))o->vtbl[0])(o, &g, &out) == S_OK)
    return out;
  return NULL;
}
/* Invoke (slot 3) of a completion handler, or of an event handler. */
static HRESULT invoke_completion(HostObj* h, HRESULT hr, void* result) {
  return ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, HRESULT, void*))h->vtbl[3])(h, hr, result);
}
static HRESULT invoke_event(HostObj* h, void* sender, void* args) {
  if (h == NULL) return S_OK; /* removed, or never added */
  return ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, void*, void*))h->vtbl[3])(h, sender, args);
}
/* A handler the host passes is kept only when it answers for its own id. */
static HostObj* keep_handler(HostObj* h, const char* iid, const char* what) {
  HostObj* same = host_query(h, iid);
  if (same == NULL) {
    record("handler-without-its-id", "s", what, NULL);
    return NULL;
  }
  return same; /* the reference from QueryInterface */
}

/* ---- later, through the host thread's queue ---- */

typedef struct Task {
  void (*run)(struct Task*);
  HostObj* handler;
  HRESULT hr;
  Obj* result;
  wchar_t* text;
} Task;

static HWND queue_window;
static LRESULT CALLBACK queue_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_APP) {
    Task* t = (Task*)lp;
    t->run(t);
    free(t);
    return 0;
  }
  if (m == WM_TIMER) {
    KillTimer(w, wp);
    if (wp == 2) {
      void release_environment(void);
      release_environment();
      return 0;
    }
    if (wp == 3) {
      void burst_poll_timer(void);
      burst_poll_timer();
      return 0;
    }
    if (wp == 4) {
      void settle_poll(void);
      settle_poll();
      return 0;
    }
    if (wp == 5) {
      void wait_for_poll(void);
      wait_for_poll();
      return 0;
    }
    void next_command(void);
    next_command();
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}
static HMODULE own_module(void) {
  HMODULE module = NULL;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      (LPCWSTR)(void*)own_module, &module);
  return module;
}
static void make_queue_window(void) {
  if (queue_window == NULL) {
    /* A class of this copy's own: a second copy of the library (a newer runtime)
     * must not get its timers run by the first one's procedure. */
    wchar_t name[64];
    swprintf(name, 64, L"QbStandInQueue%p", (void*)own_module());
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = own_module();
    wc.lpszClassName = name;
    RegisterClassW(&wc);
    queue_window = CreateWindowW(name, NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, own_module(), NULL);
  }
}
static void later(Task* t) {
  make_queue_window();
  PostMessageW(queue_window, WM_APP, 0, (LPARAM)t);
}

/* A timer of the queue window: 1 runs the next command, 2 answers a held environment,
 * 3 looks at a burst's answers, 4 at the answers a settle waits for. */
static void later_timer(UINT_PTR id, UINT ms) {
  make_queue_window();
  SetTimer(queue_window, id, ms, NULL);
}

static void complete_run(Task* t) {
  if (t->text)
    invoke_completion(t->handler, t->hr, t->text);
  else
    invoke_completion(t->handler, t->hr, t->result);
  host_release(t->handler);
  if (t->result) obj_release(t->result);
  free(t->text);
}
static void complete_later(HostObj* handler, HRESULT hr, Obj* result, const wchar_t* text) {
  Task* t = calloc(1, sizeof *t);
  t->run = complete_run;
  t->handler = handler; /* the caller's reference passes to the task */
  t->hr = hr;
  t->result = result;
  if (text) t->text = _wcsdup(text);
  later(t);
}

/* ---- slot numbers, from the interface reference ---- */

enum {
  ENV_CreateController = 3,
  ENV_CreateWebResourceResponse = 4,
  ENV_GetBrowserVersion = 5,
  ENV_CreateControllerOptions = 20,
  ENV_CreateControllerWithOptions = 21,
  ENV_SLOTS = 23,

  COPT_PutProfileName = 4,
  COPT_PutInPrivate = 6,
  COPT_PutScriptLocale = 8,
  COPT_PutBackground = 10,
  COPT_SLOTS = 11,

  CTL_PutIsVisible = 4,
  CTL_PutBounds = 6,
  CTL_MoveFocus = 12,
  CTL_AddMoveFocusRequested = 13,
  CTL_AddGotFocus = 15,
  CTL_AddLostFocus = 17,
  CTL_NotifyParentMoved = 23,
  CTL_Close = 24,
  CTL_GetCoreWebView2 = 25,
  CTL_PutBackground = 27,
  CTL_PutAllowExternalDrop = 37,
  CTL_SLOTS = 38,

  WV_GetSettings = 3,
  WV_GetSource = 4,
  WV_Navigate = 5,
  WV_AddNavigationStarting = 7,
  WV_AddProcessFailed = 25,
  WV_Reload = 31,
  WV_AddFrameCreated = 73,
  WV_AddScript = 27,
  WV_ExecuteScript = 29,
  WV_AddWebMessageReceived = 34,
  WV_AddNewWindowRequested = 44,
  WV_AddDocumentTitleChanged = 46,
  WV_AddFullScreenChanged = 52,
  WV_GetContainsFullScreen = 54,
  WV_AddWebResourceRequested = 55,
  WV_AddFilter = 57,
  WV_AddWindowCloseRequested = 59,
  WV_AddDownloadStarting = 75,
  WV_GetProfile = 105,
  WV_AddFilterWithKinds = 123,
  WV_SLOTS = 125,

  PROFILE_PutColorScheme = 9,
  PROFILE_SLOTS = 10,
  SETTINGS_SLOTS = 39,

  WRA_GetRequest = 3,
  WRA_GetResponse = 4,
  WRA_PutResponse = 5,
  WRA_GetDeferral = 6,
  WRA_GetResourceContext = 7,
  WRA_GetSourceKind = 8,
  WRA_SLOTS = 9,
  REQ_GetUri = 3,
  REQ_GetMethod = 5,
  REQ_GetContent = 7,
  REQ_GetHeaders = 9,
  REQ_SLOTS = 10,
  HDR_GetHeader = 3,
  HDR_Contains = 5,
  HDR_GetIterator = 8,
  HDR_SLOTS = 9,
  IT_GetCurrent = 3,
  IT_HasCurrent = 4,
  IT_MoveNext = 5,
  IT_SLOTS = 6,
  DEF_Complete = 3,
  DEF_SLOTS = 4,
  MSG_GetSource = 3,
  MSG_GetJson = 4,
  MSG_TryGetString = 5,
  MSG_SLOTS = 6,
  DL_PutCancel = 5,
  DL_PutHandled = 9,
  DL_SLOTS = 11,
  RESP_SLOTS = 10,

  OPT_GetArguments = 3,
  OPT_GetLanguage = 5,
  OPT_GetTargetVersion = 7,
  OPT_GetSingleSignOn = 9,
  OPT6_GetExtensions = 3,
  OPT8_GetScrollBarStyle = 3,
};

#define IID_ENVIRONMENT "b96d755e-0319-4e92-a296-23436f46a1fc"
#define IID_ENVIRONMENT10 "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0"
#define IID_OPTIONS "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"
#define IID_OPTIONS6 "57d29cc3-c84f-42a0-b0e2-effbd5e179de"
#define IID_OPTIONS8 "7c7ecf51-e918-5caf-853c-e9a2bcc27775"
#define IID_ENV_COMPLETED "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"
#define IID_CTL_COMPLETED "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"
#define IID_SCRIPT_COMPLETED "b99369f3-9b11-47b5-bc6f-8e7895fcea17"
#define IID_EXECUTE_COMPLETED "49511172-cc67-4bca-9923-137112f4c4cc"
#define IID_WEB_RESOURCE_REQUESTED "ab00b74c-15f1-4646-80e8-e76341d25d71"
#define IID_WEB_MESSAGE_RECEIVED "57213f19-00e6-49fa-8e07-898ea01ecbd2"
#define IID_NAVIGATION_STARTING "9adbe429-f36d-432b-9ddc-f8881fbd76e3"
#define IID_WINDOW_CLOSE_REQUESTED "5c19e9e0-092f-486b-affa-ca8231913039"
#define IID_DOWNLOAD_STARTING "efedc989-c396-41ca-83f7-07f845a55724"
#define IID_FULL_SCREEN_CHANGED "e45d98b1-afef-45be-8baf-6c7728867f73"
#define IID_FOCUS_CHANGED "05ea24bd-6452-4926-9014-4b82b498135d"
#define IID_MOVE_FOCUS_REQUESTED "69035451-6dc7-4cb8-9bce-b2bd70ad289f"
#define IID_PROCESS_FAILED "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"
#define IID_FRAME_CREATED "38059770-9baa-11eb-a8b3-0242ac130003"
#define IID_CHILD_FRAME_CREATED "569e40e7-46b7-563d-83ae-1073155664d7"
#define IID_FRAME_MESSAGE "e371e005-6d1d-4517-934b-a8f1629c62a5"
#define IID_FRAME_DESTROYED "59dd7b4c-9baa-11eb-a8b3-0242ac130003"

/* ---- state of the one webview ---- */

enum { MAX_FILTERS = 16, MAX_HANDLERS = 16 };
static struct {
  HWND parent;
  HWND root;
  char key[64]; /* the page's invoke key, as the bridge's script carries it */
  Obj* environment;
  Obj* controller;
  Obj* webview;
  wchar_t* filters[MAX_FILTERS];
  int filter_count;
  HostObj* on_request[MAX_HANDLERS];
  int request_handlers;
  HostObj* on_message;
  HostObj* on_close;
  HostObj* on_full_screen;
  HostObj* on_download;
  HostObj* on_got_focus;
  HostObj* on_lost_focus;
  HostObj* on_move_focus;
  HostObj* on_title;
  HostObj* on_process_failed;
  HostObj* on_frame_created;
  BOOL full_screen;
  int script_started;
  int next_request;
  wchar_t* source; /* the top document's address: the last one navigated to */
} st;

static void token_given(const char* what, int64_t token, HostObj* handler);
static void keep_event(HostObj** slot, HostObj* handler, const char* iid, const char* what,
                       Token* token) {
  HostObj* kept = keep_handler(handler, iid, what);
  if (*slot) host_release(*slot);
  *slot = kept;
  static int64_t next = 1;
  if (token) token->value = next++;
  if (token && kept) token_given(what, token->value, kept);
  record("add", "s", what, "i", kept != NULL, NULL);
}

#include "window_life.c"

/* ---- environment ---- */

typedef struct Controller Controller;

static void* controller_vtbl[CTL_SLOTS];
static void* copt_vtbl[COPT_SLOTS];
static void* webview_vtbl[WV_SLOTS];
static void* settings_vtbl[SETTINGS_SLOTS];
static void* profile_vtbl[PROFILE_SLOTS];
static void* response_vtbl[RESP_SLOTS];

static const char* const controller_iids[] = {
    "4d00c0d1-9434-4eb6-8078-8697a560334f", "c979903e-d4ca-4228-92eb-47ee3fa96eab",
    "f9614724-5d2b-41dc-aef7-73d62b51543b", "97d418d5-a426-4e49-a151-e1a10f327d9e", NULL};
static const char* const copt_iids[] = {"12aae616-8ccb-44ec-bcb3-eb1831881635",
                                        "06c991d8-9e7e-11ed-a8fc-0242ac120002",
                                        "b32b191a-8998-57ca-b7cb-e04617e4ce4a", NULL};
static const char* const webview_iids[] = {"76eceacb-0462-4d94-ac83-423a6793775e",
                                           "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c",
                                           "a0d6df20-3b92-416d-aa0c-437a9c727857",
                                           "20d02d59-6df2-42dc-bd06-f98a694b1302",
                                           "bedb11b8-d63c-11eb-b8bc-0242ac130003",
                                           "499aadac-d92c-4589-8a75-111bfc167795",
                                           "79c24d83-09a3-45ae-9418-487f32a58740",
                                           "e9632730-6e1e-43ab-b7b8-7b2c9e62e094",
                                           "4d7b2eab-9fdc-468d-b998-a9260b5ed651",
                                           "b1690564-6f5a-4983-8e48-31d1143fecdb",
                                           "0be78e56-c193-4051-b943-23b460c08bdb",
                                           "35d69927-bcfa-4566-9349-6b3e0d154cac",
                                           "f75f09a8-667e-4983-88d6-c8773f315e84",
                                           "6daa4f10-4a90-4753-8898-77c5df534165",
                                           "517b2d1d-7dae-4a66-a4f4-10352ffb9518",
                                           "0eb34dc9-9f91-41e1-8639-95cd5943906b",
                                           "702e75d4-fd44-434d-9d70-1a68a6b1192a",
                                           "7a626017-28be-49b2-b865-3ba2b3522d90",
                                           "6921f954-79b0-437f-a997-c85811897c68",
                                           "b4bc1926-7305-11ee-b962-0242ac120002",
                                           "c4980dea-587b-43b9-8143-3ef3bf552d95",
                                           "db75dfc7-a857-4632-a398-6969dde26c0a",
                                           NULL};
static const char* const settings_iids[] = {
    "e562e4f0-d7fa-43ac-8d71-c05150499f00", "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a",
    "fdb5ab74-af33-4854-84f0-0a631deb5eba", "cb56846c-4168-4d53-b04f-03b6d6796ff2",
    "183e7052-1d03-43a0-ab99-98e043b66b39", "11cb3acd-9bc8-43b8-83bf-f40753714f87",
    "488dc902-35ef-42d2-bc7d-94b65c4bc49c", "9e6b0e8f-86ad-4e81-8147-a9b5edb68650",
    "0528a73b-e92d-49f4-927a-e547dddaa37d", NULL};
static const char* const profile_iids[] = {"79110ad3-cd5d-4373-8bc3-c60658f17a5f", NULL};
static const char* const response_iids[] = {"aafcc94f-fa27-48fd-97df-830ef75aaec9", NULL};

static HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Obj* self, HWND parent,
                                                                    Obj* options, HostObj* handler);
static HRESULT STDMETHODCALLTYPE env_create_controller(Obj* self, HWND parent, HostObj* handler) {
  return env_create_controller_with_options(self, parent, NULL, handler);
}

static HRESULT STDMETHODCALLTYPE env_create_controller_options(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("CreateCoreWebView2ControllerOptions")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), copt_vtbl, copt_iids);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE copt_put_in_private(Obj* self, BOOL on) {
  (void)self;
  if (!on_host("put_IsInPrivateModeEnabled")) return WRONG_THREAD;
  record("controller-option", "s", "IsInPrivateModeEnabled", "i", on, NULL);
  return S_OK;
}
typedef struct Color4 {
  BYTE a, r, g, b;
} Color4;
static HRESULT STDMETHODCALLTYPE copt_put_background(Obj* self, Color4 c) {
  (void)self;
  if (!on_host("put_DefaultBackgroundColor")) return WRONG_THREAD;
  record("controller-option", "s", "DefaultBackgroundColor", "i", c.a, "i", c.r, "i", c.g, "i", c.b,
         NULL);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Obj* self, HWND parent,
                                                                    Obj* options,
                                                                    HostObj* handler) {
  (void)options;
  if (!on_host("CreateCoreWebView2Controller")) return WRONG_THREAD;
  if (stale(self, "CreateCoreWebView2Controller")) return INVALID_STATE;
  HostObj* h = keep_handler(handler, IID_CTL_COMPLETED, "controller completed");
  if (h == NULL) return E_NOINTERFACE;
  record("create-controller", "i", parent != NULL, "i", options != NULL, NULL);
  st.parent = parent;
  st.root = GetAncestor(parent, GA_ROOT);
  if (hold_controller(h, parent)) return S_OK;
  static int controllers;
  HRESULT fails = failing("controller") ? FAILURE : failing_times("controller", &controllers);
  if (FAILED(fails)) {
    complete_later(h, fails, NULL, NULL);
    return S_OK;
  }
  st.controller = make_obj(sizeof(Obj), controller_vtbl, controller_iids);
  obj_add_ref(st.controller); /* ours, and the completion's */
  complete_later(h, S_OK, st.controller, NULL);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE env_browser_version(Obj* self, LPWSTR* out) {
  (void)self;
  const wchar_t v[] = L"143.0.3650.58";
  *out = CoTaskMemAlloc(sizeof v);
  memcpy(*out, v, sizeof v);
  return S_OK;
}

static void response_destroy(Obj* o);
typedef struct Response {
  Obj obj;
  int status;
  char* reason;
  char* headers;
  char* body;
  size_t body_size;
} Response;
static void response_destroy(Obj* o) {
  Response* r = (Response*)o;
  free(r->reason);
  free(r->headers);
  free(r->body);
}
static HRESULT STDMETHODCALLTYPE env_create_response(Obj* self, IStream* content, int status,
                                                     LPCWSTR reason, LPCWSTR headers, Obj** out) {
  if (!on_host("CreateWebResourceResponse")) return WRONG_THREAD;
  if (stale(self, "CreateWebResourceResponse")) return INVALID_STATE;
  if (failing_once("CreateWebResourceResponse")) return E_OUTOFMEMORY;
  Response* r = make_obj(sizeof(Response), response_vtbl, response_iids);
  r->obj.destroy = response_destroy;
  r->status = status;
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  if (content) {
    char chunk[65536];
    ULONG got = 0;
    for (;;) {
      HRESULT hr = content->lpVtbl->Read(content, chunk, sizeof chunk, &got);
      if (got) {
        r->body = realloc(r->body, r->body_size + got);
        memcpy(r->body + r->body_size, chunk, got);
        r->body_size += got;
      }
      if (FAILED(hr) || hr == S_FALSE || got == 0) break;
    }
  }
  *out = &r->obj;
  return S_OK;
}

static void* env_vtbl[ENV_SLOTS];
static const char* const env_iids[] = {IID_ENVIRONMENT,
                                       "41f3632b-5ef4-404f-ad82-2d606c5a9a21",
                                       "80a22ae3-be7c-4ce2-afe1-5a50056cdeeb",
                                       "20944379-6dcf-41d6-a0a0-abc0fc50de0d",
                                       "319e423d-e0d7-4b8d-9254-ae9475de9b17",
                                       "e59ee362-acbd-4857-9a8e-d3644d9459a9",
                                       "43c22296-3bbd-43a4-9c00-5c0df6dd29a2",
                                       "d6eb91dd-c3d2-45e5-bd29-6dc2bc4de9cf",
                                       "f06f41bf-4b5a-49d8-b9f6-fa16cd29f274",
                                       IID_ENVIRONMENT10,
                                       NULL};

/* ---- controller ---- */

static HRESULT STDMETHODCALLTYPE ctl_put_visible(Obj* self, BOOL on) {
  (void)self;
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
  allow_external_drop = on;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_add_got_focus(Obj* self, HostObj* h, Token* t) {
  (void)self;
  if (!on_host("add_GotFocus")) return WRONG_THREAD;
  keep_event(&st.on_got_focus, h, IID_FOCUS_CHANGED, "GotFocus", t);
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
  controller_closed("Close");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ctl_get_webview(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_CoreWebView2")) return WRONG_THREAD;
  if (st.webview == NULL) st.webview = make_obj(sizeof(Obj), webview_vtbl, webview_iids);
  obj_add_ref(st.webview);
  *out = st.webview;
  return S_OK;
}

/* ---- settings and profile ---- */

/* The names of the settings table the program applies from: a put_ of any other
 * setting is one the program was not meant to make. */
static const char* const table_settings[] = {
#define QB_ENGINE_SETTING(name, value, main, webview2, chromium) #name,
#include "shell/engine_settings.def"
#undef QB_ENGINE_SETTING
};
static void record_setting(const char* name) {
  for (size_t i = 0; i < sizeof table_settings / sizeof table_settings[0]; ++i)
    if (strcmp(table_settings[i], name) == 0) return;
  record("setting-not-in-table", "s", name, NULL);
}

/* Every on/off setting of the settings interface, at its slot. */
#define SETTINGS(X)                       \
  X(4, IsScriptEnabled)                   \
  X(6, IsWebMessageEnabled)               \
  X(8, AreDefaultScriptDialogsEnabled)    \
  X(10, IsStatusBarEnabled)               \
  X(12, AreDevToolsEnabled)               \
  X(14, AreDefaultContextMenusEnabled)    \
  X(16, AreHostObjectsAllowed)            \
  X(18, IsZoomControlEnabled)             \
  X(20, IsBuiltInErrorPageEnabled)        \
  X(24, AreBrowserAcceleratorKeysEnabled) \
  X(26, IsPasswordAutosaveEnabled)        \
  X(28, IsGeneralAutofillEnabled)         \
  X(30, IsPinchZoomEnabled)               \
  X(32, IsSwipeNavigationEnabled)         \
  X(36, IsReputationCheckingRequired)     \
  X(38, IsNonClientRegionSupportEnabled)
#define SETTING(slot, name)                                         \
  static HRESULT STDMETHODCALLTYPE set_##name(Obj* self, BOOL on) { \
    (void)self;                                                     \
    if (!on_host("put_" #name)) return WRONG_THREAD;                \
    record("setting", "s", #name, "i", on, NULL);                   \
    record_setting(#name);                                          \
    return failing("setting:" #name) ? FAILURE : S_OK;              \
  }
SETTINGS(SETTING)
#undef SETTING
static HRESULT STDMETHODCALLTYPE set_UserAgent(Obj* self, LPCWSTR agent) {
  (void)self;
  if (!on_host("put_UserAgent")) return WRONG_THREAD;
  record("setting", "s", "UserAgent", "w", agent, NULL);
  record_setting("UserAgent");
  return failing("setting:UserAgent") ? FAILURE : S_OK;
}
static const struct SettingSlot {
  int slot;
  void* put;
} setting_slots[] = {
#define SETTING(slot, name) {slot, (void*)set_##name},
    SETTINGS(SETTING)
#undef SETTING
        {22, (void*)set_UserAgent},
};
static HRESULT STDMETHODCALLTYPE get_settings(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_Settings")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), settings_vtbl, settings_iids);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE profile_put_scheme(Obj* self, int scheme) {
  (void)self;
  if (!on_host("put_PreferredColorScheme")) return WRONG_THREAD;
  record("setting", "s", "PreferredColorScheme", "i", scheme, NULL);
  record_setting("PreferredColorScheme");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_profile(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_Profile")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), profile_vtbl, profile_iids);
  return S_OK;
}

/* ---- the webview ---- */

static void script_added_run(Task* t) {
  complete_run(t);
}

static HRESULT STDMETHODCALLTYPE wv_add_script(Obj* self, LPCWSTR script, HostObj* handler) {
  (void)self;
  if (!on_host("AddScriptToExecuteOnDocumentCreated")) return WRONG_THREAD;
  HostObj* h = keep_handler(handler, IID_SCRIPT_COMPLETED, "script added");
  record("script", "w", script, NULL);
  /* The invoke key the page would hold, so the commands can present it as "@KEY@". */
  char* text = utf8(script);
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
  if (h && hold_script(h)) return S_OK;
  if (h) {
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
  int index = (id - burst.first_callback - 1) / 2;
  if (index < 0 || index >= burst.count || (id - burst.first_callback) % 2 != 1) return 0;
  wchar_t want[256];
  swprintf(want, 256, L"window.__KAVRI_INTERNALS__.runCallback(%d, \"%hs\")", id, burst.refusal);
  if (wcscmp(script, want) != 0) ++burst.wrong;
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
  if (burst.active && strcmp(burst.kind, "message") == 0 && burst_reply(script)) {
    if (handler) {
      HostObj* h = keep_handler(handler, IID_EXECUTE_COMPLETED, "script executed");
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
  keep_event(slot, h, iid, what, t);
  return *slot ? S_OK : E_NOINTERFACE;
}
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
  if (!st.script_started) {
    st.script_started = 1;
    start_script();
  }
  return S_OK;
}

static LPWSTR task_wcs(const wchar_t* s);
static HRESULT STDMETHODCALLTYPE wv_get_source(Obj* s, LPWSTR* out) {
  if (!on_host("get_Source")) return WRONG_THREAD;
  if (stale(s, "get_Source")) return INVALID_STATE;
  *out = task_wcs(st.source ? st.source : L"about:blank");
  return S_OK;
}

/* ---- requests ---- */

typedef struct Request {
  Obj obj;
  wchar_t* uri;
  wchar_t* method;
  char* headers; /* "Name: value\n" lines */
  char* body;
  size_t body_size;
} Request;
typedef struct Iterator {
  Obj obj;
  Request* request;
  const char* at;
} Iterator;
typedef struct Args {
  Obj obj;
  Request* request;
  Response* response;
  int id;
  int deferred;
  int completed;
  int in_burst;      /* tallied by the burst below instead of logged */
  uint64_t expected; /* the answer's hash a burst wants */
} Args;

static void* wra_vtbl[WRA_SLOTS];
static void* req_vtbl[REQ_SLOTS];
static void* hdr_vtbl[HDR_SLOTS];
static void* it_vtbl[IT_SLOTS];
static void* def_vtbl[DEF_SLOTS];
static const char* const wra_iids[] = {"453e667f-12c7-49d4-be6d-ddbe7956f57a",
                                       "9c562c24-b219-4d7f-92f6-b187fbbadd56", NULL};
static const char* const req_iids[] = {"97055cd4-512c-4264-8b5f-e3f446cea6a5", NULL};
static const char* const hdr_iids[] = {"e86cac0e-5523-465c-b536-8fb9fc8c8c60", NULL};
static const char* const it_iids[] = {"0702fc30-f43b-47bb-ab52-a42cb552ad9f", NULL};
static const char* const def_iids[] = {"c10e7f7b-b585-46f0-a623-8befbf3e4ee0", NULL};

static LPWSTR task_wcs(const wchar_t* s) {
  size_t n = (wcslen(s) + 1) * sizeof(wchar_t);
  LPWSTR out = CoTaskMemAlloc(n);
  memcpy(out, s, n);
  return out;
}
static LPWSTR task_utf8(const char* s, size_t n) {
  wchar_t* w = wide(s, n);
  LPWSTR out = task_wcs(w);
  free(w);
  return out;
}

static void request_destroy(Obj* o) {
  Request* r = (Request*)o;
  free(r->uri);
  free(r->method);
  free(r->headers);
  free(r->body);
}
static HRESULT STDMETHODCALLTYPE req_get_uri(Request* r, LPWSTR* out) {
  if (!on_host("get_Uri")) return WRONG_THREAD;
  *out = task_wcs(r->uri);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE req_get_method(Request* r, LPWSTR* out) {
  if (!on_host("get_Method")) return WRONG_THREAD;
  *out = task_wcs(r->method);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE req_get_content(Request* r, IStream** out) {
  if (!on_host("get_Content")) return WRONG_THREAD;
  *out = NULL;
  if (r->body_size == 0) return S_OK;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, r->body_size);
  memcpy(GlobalLock(g), r->body, r->body_size);
  GlobalUnlock(g);
  return CreateStreamOnHGlobal(g, TRUE, out);
}
static void iterator_destroy(Obj* o) {
  obj_release(&((Iterator*)o)->request->obj);
}
static HRESULT STDMETHODCALLTYPE req_get_headers(Request* r, Obj** out) {
  if (!on_host("get_Headers")) return WRONG_THREAD;
  Obj* h = make_obj(sizeof(Iterator), hdr_vtbl, hdr_iids);
  h->destroy = iterator_destroy; /* the headers hold their request */
  ((Iterator*)h)->request = r;
  obj_add_ref(&r->obj);
  *out = h;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE hdr_get_iterator(Iterator* h, Obj** out) {
  if (!on_host("GetIterator")) return WRONG_THREAD;
  Iterator* it = make_obj(sizeof(Iterator), it_vtbl, it_iids);
  it->obj.destroy = iterator_destroy;
  it->request = h->request;
  obj_add_ref(&it->request->obj);
  it->at = it->request->headers;
  *out = &it->obj;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE it_has_current(Iterator* it, BOOL* out) {
  if (!on_host("get_HasCurrentHeader")) return WRONG_THREAD;
  *out = it->at && *it->at;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE it_get_current(Iterator* it, LPWSTR* name, LPWSTR* value) {
  if (!on_host("GetCurrentHeader")) return WRONG_THREAD;
  if (!it->at || !*it->at) return E_FAIL;
  const char* end = strchr(it->at, '\n');
  if (!end) end = it->at + strlen(it->at);
  const char* colon = memchr(it->at, ':', (size_t)(end - it->at));
  if (!colon) colon = end;
  const char* v = colon < end ? colon + 1 : end;
  while (v < end && *v == ' ') ++v;
  *name = task_utf8(it->at, (size_t)(colon - it->at));
  *value = task_utf8(v, (size_t)(end - v));
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE it_move_next(Iterator* it, BOOL* out) {
  if (!on_host("MoveNext")) return WRONG_THREAD;
  const char* end = strchr(it->at, '\n');
  it->at = end ? end + 1 : it->at + strlen(it->at);
  *out = *it->at != 0;
  return S_OK;
}

/* Requests outside bursts the program has neither answered nor let go. */
static int requests_open;

static void args_destroy(Obj* o) {
  Args* a = (Args*)o;
  /* Let go while the engine still waited for its answer. */
  if (a->deferred && !a->completed) {
    if (a->in_burst) {
      ++burst.released;
    } else {
      --requests_open;
      record("released-unanswered", "i", a->id, NULL);
    }
  }
  obj_release(&a->request->obj);
  if (a->response) obj_release(&a->response->obj);
}
static void report_response(Args* a) {
  if (a->completed) {
    if (a->in_burst) ++burst.twice;
    return;
  }
  a->completed = 1;
  if (!a->in_burst) --requests_open;
  if (a->in_burst) {
    if (a->response == NULL ||
        answer_hash(a->response->status, a->response->body, a->response->body_size) != a->expected)
      ++burst.wrong;
    burst_answered();
    return;
  }
  if (a->response == NULL) {
    record("no-response", "i", a->id, NULL);
    return;
  }
  Response* r = a->response;
  record("response", "i", a->id, "i", r->status, "s", r->reason, "s", r->headers, "b", r->body,
         r->body_size, NULL);
}
static HRESULT STDMETHODCALLTYPE wra_get_request(Args* a, Obj** out) {
  if (!on_host("get_Request")) return WRONG_THREAD;
  obj_add_ref(&a->request->obj);
  *out = &a->request->obj;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wra_put_response(Args* a, Obj* response) {
  if (!on_host("put_Response")) return WRONG_THREAD;
  if (failing_once("put_Response")) return E_OUTOFMEMORY;
  if (a->completed) {
    if (a->in_burst)
      ++burst.twice;
    else
      record("response-after-completion", "i", a->id, NULL);
    return E_FAIL;
  }
  if (a->response) obj_release(&a->response->obj);
  a->response = (Response*)response;
  if (response) obj_add_ref(response);
  return S_OK;
}
typedef struct DeferralObj {
  Obj obj;
  Args* args;
} DeferralObj;
static void deferral_destroy(Obj* o) {
  obj_release(&((DeferralObj*)o)->args->obj);
}
static HRESULT STDMETHODCALLTYPE wra_get_deferral(Args* a, Obj** out) {
  if (!on_host("GetDeferral")) return WRONG_THREAD;
  if (failing_once("GetDeferral")) return E_OUTOFMEMORY;
  DeferralObj* d = make_obj(sizeof(DeferralObj), def_vtbl, def_iids);
  d->obj.destroy = deferral_destroy;
  d->args = a;
  obj_add_ref(&a->obj);
  a->deferred = 1;
  *out = &d->obj;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE def_complete(DeferralObj* d) {
  if (!on_host("Complete")) return WRONG_THREAD;
  report_response(d->args);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wra_get_context(Args* a, int* out) {
  (void)a;
  *out = 7; /* XML_HTTP_REQUEST */
  return S_OK;
}

/* '*' runs of any characters, the rest literal: the filter patterns the program uses. */
static int glob(const wchar_t* p, const wchar_t* s) {
  if (*p == 0) return *s == 0;
  if (*p == L'*') return glob(p + 1, s) || (*s && glob(p, s + 1));
  return *s == *p && glob(p + 1, s + 1);
}

/* ---- the test's commands ---- */

static char* script_text;
static char* script_at;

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
  int count = 0;
  while (count < max) {
    f[count] = line;
    char* tab = strchr(line, '\t');
    if (tab) *tab = 0;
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
  char* out = malloc(n + sizeof st.key + 1);
  memcpy(out, s, n);
  out[n] = 0;
  char* key = strstr(out, "@KEY@");
  if (key) {
    memmove(key + strlen(st.key), key + 5, strlen(key + 5) + 1);
    memcpy(key, st.key, strlen(st.key));
  }
  return out;
}

/* Hands one request to the host's handlers; `in_burst` requests are tallied, not logged. */
static void send_request(Request* r, int in_burst, uint64_t expected) {
  int id = ++st.next_request;
  int matched = 0;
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
  if (!in_burst) {
    ++requests_open;
    record("request", "i", id, "w", r->method, "w", r->uri, NULL);
  }
  for (int i = 0; i < st.request_handlers; ++i) invoke_event(st.on_request[i], st.webview, a);
  if (!a->deferred) report_response(a);
  obj_release(&a->obj);
}

static Request* make_request(const char* method, const char* uri, const char* headers,
                             const char* body, size_t body_size) {
  Request* r = make_obj(sizeof(Request), req_vtbl, req_iids);
  r->obj.destroy = request_destroy;
  r->method = wide(method, strlen(method));
  r->uri = wide(uri, strlen(uri));
  r->headers = with_key(headers, strlen(headers));
  r->body_size = body_size;
  r->body = malloc(body_size + 1);
  memcpy(r->body, body, body_size);
  return r;
}

static void run_request(char** f, size_t* n, int count) {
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
  static HWND other;
  if (other == NULL) {
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QbStandInOther";
    RegisterClassW(&wc);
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
  if (process != GetCurrentProcessId() || w == other_window()) return TRUE;
  wchar_t class_name[64] = {0}, caption[128] = {0};
  GetClassNameW(w, class_name, 64);
  GetWindowTextW(w, caption, 128);
  RECT r;
  GetClientRect(w, &r);
  HDC dc = GetDC(w);
  COLORREF c = GetPixel(dc, r.right / 2, r.bottom / 2);
  ReleaseDC(w, dc);
  char colour[16];
  snprintf(colour, sizeof colour, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  record("top-level", "w", class_name, "i", IsWindowVisible(w) != 0, "w", caption, "i",
         (int)r.right, "i", (int)r.bottom, "s", colour, NULL);
  return TRUE;
}

static HostObj* held_environment;
void release_environment(void) {
  EnumWindows(record_top_level, 0);
  complete_later(held_environment, S_OK, st.environment, NULL);
  held_environment = NULL;
}

/* ---- engine failures and frames ---- */

typedef struct KindArgs {
  Obj obj;
  int kind;
} KindArgs;
static void* pfa_vtbl[4];
static const char* const pfa_iids[] = {"8155a9a4-1474-4a86-8cae-151b0fa6b8ca", NULL};
static HRESULT STDMETHODCALLTYPE pfa_get_kind(KindArgs* a, int* out) {
  if (!on_host("get_ProcessFailedKind")) return WRONG_THREAD;
  *out = a->kind;
  return S_OK;
}

/* The browser process ends: everything it made is gone; the host must make a new
 * environment, controller and webview, which start from a clean slate here. */
static void browser_exits(void) {
  record("browser-exited", NULL);
  ++browser_generation;
  HostObj** handlers[] = {&st.on_message,       &st.on_close,     &st.on_full_screen,
                          &st.on_download,      &st.on_got_focus, &st.on_lost_focus,
                          &st.on_move_focus,    &st.on_title,     &st.on_frame_created,
                          &st.on_process_failed};
  for (size_t i = 0; i < sizeof handlers / sizeof handlers[0]; ++i) {
    if (*handlers[i]) host_release(*handlers[i]);
    *handlers[i] = NULL;
  }
  for (int i = 0; i < st.request_handlers; ++i) host_release(st.on_request[i]);
  st.request_handlers = 0;
  for (int i = 0; i < st.filter_count; ++i) free(st.filters[i]);
  st.filter_count = 0;
  if (st.webview) obj_release(st.webview);
  st.webview = NULL;
  if (st.controller) obj_release(st.controller);
  st.controller = NULL;
}

enum { MAX_FRAMES = 16, FRAME_SLOTS = 32 };
typedef struct FrameObj {
  Obj obj;
  int id;
  int gone;
  HostObj* on_message;
  HostObj* on_destroyed;
  HostObj* on_child;
} FrameObj;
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
  if (f->gone) {
    record("frame-execute-after-gone", "i", f->id, NULL);
    return INVALID_STATE;
  }
  record("frame-execute", "i", f->id, "w", script, NULL);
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
  if (id <= 0 || id >= MAX_FRAMES || frames[id]) return;
  FrameObj* f = make_obj(sizeof(FrameObj), frame_vtbl, frame_iids);
  f->id = id;
  frames[id] = f;
  FrameArgs* a = make_obj(sizeof(FrameArgs), fca_vtbl, fca_iids);
  a->frame = f;
  record("frame-created", "i", id, "i", parent, NULL);
  if (parent > 0 && parent < MAX_FRAMES && frames[parent] && frames[parent]->on_child)
    invoke_event(frames[parent]->on_child, frames[parent], a);
  else if (parent == 0 && st.on_frame_created)
    invoke_event(st.on_frame_created, st.webview, a);
  obj_release(&a->obj);
}

/* frame-gone <id>: the iframe is removed from its page. */
static void frame_gone(int id) {
  if (id <= 0 || id >= MAX_FRAMES || !frames[id]) return;
  FrameObj* f = frames[id];
  f->gone = 1;
  record("frame-gone", "i", id, NULL);
  if (f->on_destroyed) invoke_event(f->on_destroyed, f, NULL);
}

static void start_burst(const char* kind, int count) {
  static int next_callback = 1000;
  free(burst.seen);
  memset(&burst, 0, sizeof burst);
  burst.active = 1;
  snprintf(burst.kind, sizeof burst.kind, "%s", kind);
  burst.count = count;
  burst.seen = calloc((size_t)count + 1, 1);
  burst.first_callback = next_callback;
  next_callback += 2 * count;
  burst.started = GetTickCount64();
}

/* The program's private bytes, in KiB: what it holds of its own. Wine reports them as
 * the page-file usage only (the same figure on Windows). */
static int private_kib(void) {
  PROCESS_MEMORY_COUNTERS_EX m = {.cb = sizeof m};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&m, sizeof m)) return -1;
  return (int)((m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage) / 1024);
}

/* What the program's heaps hold in blocks in use, in KiB. Unlike its private bytes,
 * which keep the high-water mark of however many answers were in flight at once (a
 * matter of timing on a busy machine), this falls back when the memory is let go. */
static int heap_in_use_kib(void) {
  HANDLE heaps[256];
  DWORD n = GetProcessHeaps(256, heaps);
  if (n > 256) n = 256;
  unsigned long long used = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e = {0};
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += e.cbData;
    HeapUnlock(heaps[i]);
  }
  return (int)(used / 1024);
}

/* Polled until every answer of the burst is in, or its time is up. */
static void burst_poll(void) {
  if (burst.answered < burst.count && burst.waited > 0) {
    burst.waited -= 50;
    later_timer(3, 50);
    return;
  }
  record("burst", "s", burst.kind, "i", burst.count, "i", burst.answered, "i", burst.wrong, "i",
         burst.twice, "i", burst.released, "i",
         burst.answered == burst.count ? (int)(burst.finished - burst.started) : -1, "i",
         private_kib(), "i", (int)live_objects, "i", heap_in_use_kib(), NULL);
  burst.active = 0;
  next_command();
}

void burst_poll_timer(void) {
  burst_poll();
}

/* settle <ms>: the next command waits until every request made so far is answered
 * or let go, for at most that long; a busy machine answers late, not never. */
static int settle_left;
void settle_poll(void) {
  if (requests_open > 0 && settle_left > 0) {
    settle_left -= 20;
    later_timer(4, 20);
    return;
  }
  next_command();
}
/* wait-for <file>: polled until the file is there, or its time is up. */
static char waited_file[MAX_PATH];
static int wait_for_left;
void wait_for_poll(void) {
  if (GetFileAttributesA(waited_file) == INVALID_FILE_ATTRIBUTES && wait_for_left > 0) {
    wait_for_left -= 50;
    later_timer(5, 50);
    return;
  }
  record("waited-for", "s", waited_file, "i", wait_for_left > 0, NULL);
  next_command();
}
void next_command(void) {
  while (script_at && *script_at) {
    char* line = script_at;
    char* end = strchr(line, '\n');
    if (end) {
      *end = 0;
      script_at = end + 1;
    } else {
      script_at = line + strlen(line);
    }
    size_t len = strlen(line);
    if (len && line[len - 1] == '\r') line[len - 1] = 0;
    if (!*line) continue;
    char* f[8];
    size_t n[8];
    int count = fields(line, f, n, 8);
    const int life = window_life_command(f, count);
    if (life == LIFE_STOP) return;
    if (life == LIFE_DONE) continue;
    if (strcmp(f[0], "request") == 0) {
      run_request(f, n, count);
    } else if (strcmp(f[0], "message") == 0 && count >= 3 && st.on_message) {
      char* text = with_key(f[2], n[2]);
      MessageArgs* m = make_message(f[1], n[1], text);
      free(text);
      record("message", "w", m->text, NULL);
      invoke_event(st.on_message, st.webview, m);
      obj_release(&m->obj);
    } else if (strcmp(f[0], "close") == 0 && st.on_close) {
      record("page-close", NULL);
      invoke_event(st.on_close, st.webview, NULL);
    } else if ((strcmp(f[0], "focus") == 0 && st.on_got_focus) ||
               (strcmp(f[0], "blur") == 0 && st.on_lost_focus)) {
      invoke_event(f[0][0] == 'f' ? st.on_got_focus : st.on_lost_focus, st.controller, NULL);
    } else if (strcmp(f[0], "fullscreen") == 0 && count >= 2 && st.on_full_screen) {
      st.full_screen = f[1][0] == '1';
      invoke_event(st.on_full_screen, st.webview, NULL);
    } else if (strcmp(f[0], "download") == 0 && st.on_download) {
      DownloadArgs* d = make_obj(sizeof(DownloadArgs), dl_vtbl, dl_iids);
      invoke_event(st.on_download, st.webview, d);
      record("download", "i", d->handled, "i", d->cancel, NULL);
      obj_release(&d->obj);
    } else if (strcmp(f[0], "wait") == 0 && count >= 2) {
      SetTimer(queue_window, 1, (UINT)atoi(f[1]), NULL);
      return;
    } else if (strcmp(f[0], "settle") == 0 && count >= 2) {
      settle_left = atoi(f[1]);
      void settle_poll(void);
      settle_poll();
      return;
    } else if (strcmp(f[0], "root") == 0) {
      /* The top-level window: whether it has a caption, and whether it covers its
       * monitor, which is what following the page into full screen means. */
      RECT r;
      MONITORINFO m = {.cbSize = sizeof m};
      GetWindowRect(st.root, &r);
      GetMonitorInfoW(MonitorFromWindow(st.root, MONITOR_DEFAULTTONEAREST), &m);
      record("root", "i", (GetWindowLongW(st.root, GWL_STYLE) & WS_CAPTION) == WS_CAPTION, "i",
             EqualRect(&r, &m.rcMonitor) != 0, NULL);
    } else if (strcmp(f[0], "windows") == 0) {
      record("windows", "i", IsWindow(st.parent) != 0, "i", IsWindow(st.root) != 0, NULL);
    } else if (strcmp(f[0], "burst") == 0 && count >= 4) {
      /* burst ipc <count> <headers> <refusal>, burst message <count> <source> <refusal>,
       * burst kavri <count> <path=hash,...>: all sent at once, none waited for. */
      const int total = atoi(f[2]);
      start_burst(f[1], total);
      if (strcmp(f[1], "ipc") == 0 && count >= 5) {
        char body[160];
        int len = snprintf(body, sizeof body, "\"%s\"", f[4]);
        const uint64_t want = answer_hash(200, body, (size_t)len);
        for (int i = 0; i < total; ++i)
          send_request(make_request("POST", "http://ipc.localhost/plugin%3Awindow%7Cset_title",
                                    f[3], "{}", 2),
                       1, want);
      } else if (strcmp(f[1], "message") == 0 && count >= 5 && st.on_message) {
        snprintf(burst.refusal, sizeof burst.refusal, "%s", f[4]);
        for (int i = 0; i < total; ++i) {
          char text[256];
          const int callback = burst.first_callback + 2 * i;
          snprintf(text, sizeof text,
                   "{\"cmd\":\"plugin:window|set_title\",\"callback\":%d,\"error\":%d,"
                   "\"payload\":{},\"options\":{\"headers\":{}},\"__KAVRI_INVOKE_KEY__\":\"%s\"}",
                   callback, callback + 1, st.key);
          MessageArgs* m = make_message(f[3], n[3], text);
          invoke_event(st.on_message, st.webview, m);
          obj_release(&m->obj);
        }
      } else if (strcmp(f[1], "kavri") == 0) {
        /* "path=hash" pairs, sent round-robin. */
        char* paths[16];
        uint64_t hashes[16];
        int files = 0;
        for (char* item = strtok(f[3], ","); item && files < 16; item = strtok(NULL, ",")) {
          char* eq = strchr(item, '=');
          if (!eq) continue;
          *eq = 0;
          paths[files] = item;
          hashes[files++] = _strtoui64(eq + 1, NULL, 16);
        }
        for (int i = 0; i < total && files > 0; ++i) {
          char uri[256];
          snprintf(uri, sizeof uri, "http://kavri.localhost/%s", paths[i % files]);
          send_request(make_request("GET", uri, "", "", 0), 1, hashes[i % files]);
        }
      }
    } else if (strcmp(f[0], "burst-wait") == 0 && count >= 2) {
      burst.waited = atoi(f[1]);
      later_timer(3, 50);
      return;
    } else if (strcmp(f[0], "wait-for") == 0 && count >= 2) {
      snprintf(waited_file, sizeof waited_file, "%s", f[1]);
      wait_for_left = 30000;
      wait_for_poll();
      return;
    } else if (strcmp(f[0], "navigation-starting") == 0 && navigation_starting) {
      /* The page goes to another document. */
      static void* nsa_vtbl[10];
      static const char* const nsa_iids[] = {"5b495469-e119-438a-9b18-7604f25f2e49", NULL};
      fill(nsa_vtbl, 10);
      Obj* a = make_obj(sizeof(Obj), nsa_vtbl, nsa_iids);
      record("navigation-starting", NULL);
      invoke_event(navigation_starting, st.webview, a);
      obj_release(a);
    } else if (strcmp(f[0], "drop-file") == 0) {
      record("dropped-file-reaches-page", "i", allow_external_drop != FALSE, NULL);
    } else if (strcmp(f[0], "mark") == 0 && count >= 2) {
      record("mark", "s", f[1], NULL);
    } else if (strcmp(f[0], "deactivate") == 0 || strcmp(f[0], "activate") == 0) {
      HWND to = f[0][0] == 'd' ? other_window() : st.root;
      record(f[0], NULL);
      ShowWindow(to, SW_SHOW);
      SetForegroundWindow(to);
      SetActiveWindow(to);
      /* Whether the program's window is the active one now. */
      record("active", "i", GetActiveWindow() == st.root, NULL);
    } else if (strcmp(f[0], "tab-out") == 0 && count >= 2 && st.on_move_focus) {
      MoveFocusArgs* a = make_obj(sizeof(MoveFocusArgs), mfa_vtbl, mfa_iids);
      a->reason = atoi(f[1]);
      invoke_event(st.on_move_focus, st.controller, a);
      record("move-focus-requested", "i", a->reason, "i", a->handled, NULL);
      obj_release(&a->obj);
    } else if (strcmp(f[0], "move") == 0) {
      RECT r;
      GetWindowRect(st.root, &r);
      record("move", NULL);
      SetWindowPos(st.root, NULL, r.left + 40, r.top + 30, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (strcmp(f[0], "title") == 0 && count >= 2) {
      /* The page's document title changes; the engine tells whoever listens. */
      record("document-title", "s", f[1], NULL);
      if (st.on_title) invoke_event(st.on_title, st.webview, NULL);
    } else if (strcmp(f[0], "caption") == 0) {
      wchar_t caption[128] = {0};
      GetWindowTextW(st.root, caption, 128);
      record("caption", "w", caption, NULL);
    } else if (strcmp(f[0], "process-failed") == 0 && count >= 2) {
      KindArgs* a = make_obj(sizeof(KindArgs), pfa_vtbl, pfa_iids);
      a->kind = atoi(f[1]);
      HostObj* handler = st.on_process_failed;
      Obj* sender = st.webview;
      if (handler) host_add_ref(handler);
      if (sender) obj_add_ref(sender);
      record("process-failed", "i", a->kind, NULL);
      if (a->kind == 0) browser_exits();
      if (handler) {
        invoke_event(handler, sender, a);
        host_release(handler);
      }
      if (sender) obj_release(sender);
      obj_release(&a->obj);
    } else if (strcmp(f[0], "frame") == 0 && count >= 2) {
      frame_created(atoi(f[1]), count >= 3 ? atoi(f[2]) : 0);
    } else if (strcmp(f[0], "frame-gone") == 0 && count >= 2) {
      frame_gone(atoi(f[1]));
    } else if (strcmp(f[0], "frame-message") == 0 && count >= 4) {
      int id = atoi(f[1]);
      FrameObj* frame = id > 0 && id < MAX_FRAMES ? frames[id] : NULL;
      if (frame && frame->on_message && !frame->gone) {
        char* text = with_key(f[3], n[3]);
        MessageArgs* m = make_message(f[2], n[2], text);
        free(text);
        record("frame-message", "i", id, "w", m->text, NULL);
        invoke_event(frame->on_message, frame, m);
        obj_release(&m->obj);
      } else {
        record("frame-message-not-delivered", "i", id, NULL);
      }
    } else if (strcmp(f[0], "close-window") == 0) {
      HWND root = FindWindowW(NULL, L"Quillbrook");
      record("close-window", "i", root != NULL, NULL);
      if (root) PostMessageW(root, WM_CLOSE, 0, 0);
    } else {
      record("unknown-command", "s", f[0], NULL);
    }
  }
}

static void script_run(Task* t) {
  (void)t;
  next_command();
}
static void start_script(void) {
  char path[MAX_PATH];
  /* One list of commands per process, played by the copy of the library that was
   * loaded first. */
  if (GetEnvironmentVariableA("QB_STANDIN_SCRIPT_TAKEN", NULL, 0) > 0) return;
  SetEnvironmentVariableA("QB_STANDIN_SCRIPT_TAKEN", "1");
  if (!GetEnvironmentVariableA("QB_STANDIN_SCRIPT", path, sizeof path)) return;
  FILE* f = fopen(path, "rb");
  if (!f) return;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  script_text = malloc((size_t)size + 1);
  size_t got = fread(script_text, 1, (size_t)size, f);
  script_text[got] = 0;
  fclose(f);
  script_at = script_text;
  Task* t = calloc(1, sizeof *t);
  t->run = script_run;
  later(t);
}

/* ---- tables ---- */

#include "handler_tokens.c"

static void build_tables(void) {
  fill(env_vtbl, ENV_SLOTS);
  env_vtbl[ENV_CreateController] = (void*)env_create_controller;
  env_vtbl[ENV_CreateWebResourceResponse] = (void*)env_create_response;
  env_vtbl[ENV_GetBrowserVersion] = (void*)env_browser_version;
  env_vtbl[ENV_CreateControllerOptions] = (void*)env_create_controller_options;
  env_vtbl[ENV_CreateControllerWithOptions] = (void*)env_create_controller_with_options;

  fill(copt_vtbl, COPT_SLOTS);
  copt_vtbl[COPT_PutInPrivate] = (void*)copt_put_in_private;
  copt_vtbl[COPT_PutBackground] = (void*)copt_put_background;

  fill(controller_vtbl, CTL_SLOTS);
  controller_vtbl[CTL_PutIsVisible] = (void*)ctl_put_visible;
  controller_vtbl[CTL_PutBounds] = (void*)ctl_put_bounds;
  controller_vtbl[CTL_AddGotFocus] = (void*)ctl_add_got_focus;
  controller_vtbl[CTL_AddLostFocus] = (void*)ctl_add_lost_focus;
  controller_vtbl[CTL_MoveFocus] = (void*)ctl_move_focus;
  controller_vtbl[CTL_AddMoveFocusRequested] = (void*)ctl_add_move_focus;
  controller_vtbl[CTL_NotifyParentMoved] = (void*)ctl_notify_moved;
  controller_vtbl[CTL_Close] = (void*)ctl_close;
  controller_vtbl[CTL_GetCoreWebView2] = (void*)ctl_get_webview;
  controller_vtbl[CTL_PutBackground] = (void*)ctl_put_background;
  controller_vtbl[CTL_PutAllowExternalDrop] = (void*)ctl_put_allow_external_drop;

  fill(webview_vtbl, WV_SLOTS);
  webview_vtbl[WV_GetSettings] = (void*)get_settings;
  webview_vtbl[WV_Navigate] = (void*)wv_navigate;
  webview_vtbl[WV_GetSource] = (void*)wv_get_source;
  webview_vtbl[WV_AddNavigationStarting] = (void*)wv_add_navigation_starting;
  webview_vtbl[WV_AddProcessFailed] = (void*)wv_add_process_failed;
  webview_vtbl[WV_Reload] = (void*)wv_reload;
  webview_vtbl[WV_AddFrameCreated] = (void*)wv_add_frame_created;
  webview_vtbl[WV_AddScript] = (void*)wv_add_script;
  webview_vtbl[WV_ExecuteScript] = (void*)wv_execute;
  webview_vtbl[WV_AddWebMessageReceived] = (void*)wv_add_web_message;
  webview_vtbl[WV_AddNewWindowRequested] = (void*)wv_add_unexpected;
  webview_vtbl[WV_AddDocumentTitleChanged] = (void*)wv_add_unexpected;
  webview_vtbl[WV_AddFullScreenChanged] = (void*)wv_add_full_screen;
  webview_vtbl[WV_GetContainsFullScreen] = (void*)wv_get_full_screen;
  webview_vtbl[WV_AddWebResourceRequested] = (void*)wv_add_request;
  webview_vtbl[WV_AddFilter] = (void*)wv_add_filter;
  webview_vtbl[WV_AddWindowCloseRequested] = (void*)wv_add_close;
  webview_vtbl[WV_AddDownloadStarting] = (void*)wv_add_download;
  webview_vtbl[WV_GetProfile] = (void*)get_profile;
  webview_vtbl[WV_AddFilterWithKinds] = (void*)wv_add_filter_kinds;
  build_removal_slots();

  fill(settings_vtbl, SETTINGS_SLOTS);
  for (size_t i = 0; i < sizeof setting_slots / sizeof setting_slots[0]; ++i)
    settings_vtbl[setting_slots[i].slot] = setting_slots[i].put;

  fill(profile_vtbl, PROFILE_SLOTS);
  profile_vtbl[PROFILE_PutColorScheme] = (void*)profile_put_scheme;
  fill(response_vtbl, RESP_SLOTS);

  fill(wra_vtbl, WRA_SLOTS);
  wra_vtbl[WRA_GetRequest] = (void*)wra_get_request;
  wra_vtbl[WRA_PutResponse] = (void*)wra_put_response;
  wra_vtbl[WRA_GetDeferral] = (void*)wra_get_deferral;
  wra_vtbl[WRA_GetResourceContext] = (void*)wra_get_context;
  fill(req_vtbl, REQ_SLOTS);
  req_vtbl[REQ_GetUri] = (void*)req_get_uri;
  req_vtbl[REQ_GetMethod] = (void*)req_get_method;
  req_vtbl[REQ_GetContent] = (void*)req_get_content;
  req_vtbl[REQ_GetHeaders] = (void*)req_get_headers;
  fill(hdr_vtbl, HDR_SLOTS);
  hdr_vtbl[HDR_GetIterator] = (void*)hdr_get_iterator;
  fill(it_vtbl, IT_SLOTS);
  it_vtbl[IT_GetCurrent] = (void*)it_get_current;
  it_vtbl[IT_HasCurrent] = (void*)it_has_current;
  it_vtbl[IT_MoveNext] = (void*)it_move_next;
  fill(def_vtbl, DEF_SLOTS);
  def_vtbl[DEF_Complete] = (void*)def_complete;
  fill(msg_vtbl, MSG_SLOTS);
  msg_vtbl[MSG_GetSource] = (void*)msg_get_source;
  msg_vtbl[MSG_TryGetString] = (void*)msg_get_string;
  fill(pfa_vtbl, 4);
  pfa_vtbl[3] = (void*)pfa_get_kind;
  fill(fca_vtbl, 4);
  fca_vtbl[3] = (void*)fca_get_frame;
  fill(frame_vtbl, FRAME_SLOTS);
  frame_vtbl[8] = (void*)frame_add_destroyed;
  frame_vtbl[10] = (void*)frame_is_destroyed;
  frame_vtbl[19] = (void*)frame_execute;
  frame_vtbl[22] = (void*)frame_add_message;
  frame_vtbl[30] = (void*)frame_add_child;
  fill(mfa_vtbl, MFA_SLOTS);
  mfa_vtbl[MFA_GetReason] = (void*)mfa_get_reason;
  mfa_vtbl[MFA_GetHandled] = (void*)mfa_get_handled;
  mfa_vtbl[MFA_PutHandled] = (void*)mfa_put_handled;
  fill(dl_vtbl, DL_SLOTS);
  dl_vtbl[DL_PutCancel] = (void*)dl_put_cancel;
  dl_vtbl[DL_PutHandled] = (void*)dl_put_handled;
}

/* ---- the options the host passed ---- */

static void read_options(HostObj* options) {
  HostObj* base = host_query(options, IID_OPTIONS);
  if (base) {
    static const struct {
      int slot;
      const char* name;
    } texts[] = {{OPT_GetArguments, "AdditionalBrowserArguments"},
                 {OPT_GetLanguage, "Language"},
                 {OPT_GetTargetVersion, "TargetCompatibleBrowserVersion"}};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
      LPWSTR value = NULL;
      HRESULT hr =
          ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, LPWSTR*))base->vtbl[texts[i].slot])(base, &value);
      record("option", "s", texts[i].name, "w", SUCCEEDED(hr) ? value : L"(failed)", NULL);
      CoTaskMemFree(value);
    }
    BOOL sso = 2;
    ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, BOOL*))base->vtbl[OPT_GetSingleSignOn])(base, &sso);
    record("option", "s", "AllowSingleSignOnUsingOSPrimaryAccount", "i", sso, NULL);
    host_release(base);
  } else {
    record("option", "s", "(no options interface)", NULL);
  }
  HostObj* o6 = host_query(options, IID_OPTIONS6);
  if (o6) {
    BOOL on = 2;
    ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, BOOL*))o6->vtbl[OPT6_GetExtensions])(o6, &on);
    record("option", "s", "AreBrowserExtensionsEnabled", "i", on, NULL);
    host_release(o6);
  }
  HostObj* o8 = host_query(options, IID_OPTIONS8);
  if (o8) {
    int style = -1;
    ((HRESULT(STDMETHODCALLTYPE*)(HostObj*, int*))o8->vtbl[OPT8_GetScrollBarStyle])(o8, &style);
    record("option", "s", "ScrollBarStyle", "i", style, NULL);
    host_release(o8);
  }
  /* An options interface the host does not offer must be refused, not faked. */
  HostObj* o2 = host_query(options, "ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2");
  record("option", "s", "options2 offered", "i", o2 != NULL, NULL);
  if (o2) host_release(o2);
}

/* Whether the program's window was already on the screen when the library was
 * loaded for real (its start-up code run): the runtime's engine library is large
 * and pulls in much of the system, so loading it before the window is shown keeps
 * the user waiting for nothing. Noted when loaded, recorded with the environment. */
static int window_shown_at_load = -1;

static BOOL CALLBACK find_shown_window(HWND w, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
    *(int*)param = 1;
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    window_shown_at_load = 0;
    EnumWindows(find_shown_window, (LPARAM)&window_shown_at_load);
  }
  return TRUE;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type,
                                                PCWSTR user_data_folder, HostObj* options,
                                                HostObj* handler) {
  /* A benchmark times the program's own work up to this call from its start. */
  write_time_stamp("QB_STANDIN_STAMP");
  host_thread = GetCurrentThreadId();
  build_tables();
  record("create-environment", "i", check_running_instance, "i", runtime_type, "w",
         user_data_folder, NULL);
  record("loaded", "s", "window shown", "i", window_shown_at_load, NULL);
  wchar_t own_path[MAX_PATH] = {0};
  GetModuleFileNameW(own_module(), own_path, MAX_PATH);
  record("runtime-library", "w", own_path, NULL);
  if (GetEnvironmentVariableA("QB_STANDIN_NO_SOURCE_KINDS", NULL, 0) > 0)
    refused_iid = "db75dfc7-a857-4632-a398-6969dde26c0a"; /* ICoreWebView2_22 */
  if (user_data_folder) {
    DWORD attributes = GetFileAttributesW(user_data_folder);
    record("data-folder-exists", "i",
           attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
           NULL);
  }
  read_options(options);
  HostObj* h = keep_handler(handler, IID_ENV_COMPLETED, "environment completed");
  if (h == NULL) return E_NOINTERFACE;
  static int environments;
  HRESULT fails = failing("environment") ? FAILURE : failing_times("environment", &environments);
  if (FAILED(fails)) {
    complete_later(h, fails, NULL, NULL);
    return S_OK;
  }
  st.environment = make_obj(sizeof(Obj), env_vtbl, env_iids);
  if (hold_environment(h, st.environment)) return S_OK;
  char hold[16];
  DWORD n = GetEnvironmentVariableA("QB_STANDIN_HOLD_ENVIRONMENT", hold, sizeof hold);
  if (n > 0 && n < sizeof hold) {
    held_environment = h;
    later_timer(2, (UINT)atoi(hold));
    return S_OK;
  }
  complete_later(h, S_OK, st.environment, NULL);
  return S_OK;
}
