/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the state of the one webview and its handlers. */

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
