/* The stand-in's part for what happens to the program's window around the engine:
 * the system's own message loops, a window closed while its webview is being set up,
 * and a minimised window. Included by stand_in_runtime.c, whose helpers it uses.
 *
 * Commands (see stand_in_runtime.c for the rest):
 *   modal move|menu   the program's window goes into the system's move loop (as
 *                     WM_SYSCOMMAND SC_MOVE from the keyboard starts it) or its system
 *                     menu is held open; the commands after it run inside that loop,
 *                     until
 *   modal-end         which lets the loop end (Return in the move loop; the menu is
 *                     closed); the commands after it run once it has. The log has
 *                     "modal-start" and "modal-ended" around what happened inside.
 *   window-state minimize|restore|maximize
 *                     the user minimises, restores or maximises the program's window
 *
 * QB_STANDIN_CLOSE_AT=environment|controller|script:<n>|restart:script:<n> holds the
 * completion of that step of the set-up (the environment, the controller, the n-th
 * script added; with "restart:", the n-th added after the browser process ended) and
 * meanwhile closes the program's window as the user would (WM_CLOSE). A held
 * controller is completed with E_ABORT when its parent window is destroyed, inside
 * the DestroyWindow, as the runtime does; the others once the window is gone. From
 * then on, any call through a controller that was closed, or whose parent window
 * went, or through its webview, is logged as "closed-call". */

enum { LIFE_NOT_MINE, LIFE_DONE, LIFE_STOP };

static const char* close_at(void) {
  static char value[32];
  DWORD n = GetEnvironmentVariableA("QB_STANDIN_CLOSE_AT", value, sizeof value);
  return n > 0 && n < sizeof value ? value : "";
}

/* ---- calls that reach a closed controller or its webview ---- */

static void* closed_controller_vtbl[CTL_SLOTS];
static void* closed_webview_vtbl[WV_SLOTS];
static HRESULT STDMETHODCALLTYPE closed_controller_call(void* self) {
  (void)self;
  record("closed-call", "s", "controller", NULL);
  return INVALID_STATE;
}
static HRESULT STDMETHODCALLTYPE closed_webview_call(void* self) {
  (void)self;
  record("closed-call", "s", "webview", NULL);
  return INVALID_STATE;
}
/* The controller is closed (by the host, or with its parent window): whatever the
 * host still holds of it and of its webview refuses every call and says so. Only
 * when the checks of closing look, so that the others see the usual objects. */
static void controller_closed(const char* how) {
  if (!*close_at()) return;
  record("controller-closed", "s", how, NULL);
  fill(closed_controller_vtbl, CTL_SLOTS);
  for (int i = 3; i < CTL_SLOTS; ++i) closed_controller_vtbl[i] = (void*)closed_controller_call;
  fill(closed_webview_vtbl, WV_SLOTS);
  for (int i = 3; i < WV_SLOTS; ++i) closed_webview_vtbl[i] = (void*)closed_webview_call;
  if (st.controller) st.controller->vtbl = closed_controller_vtbl;
  if (st.webview) st.webview->vtbl = closed_webview_vtbl;
}

/* ---- a window closed while a step of its set-up is held ---- */

static HWND life_window;
static Task* held_task;          /* the held completion, posted once the window is gone */
static HostObj* held_controller; /* completed with E_ABORT from its parent's destruction */
static HWND held_root;

static LRESULT CALLBACK life_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER) {
    /* Polls until the program's window is gone, then lets the held step complete. */
    if (IsWindow(held_root)) return 0;
    KillTimer(w, wp);
    record("window-gone", NULL);
    if (held_task) later(held_task);
    held_task = NULL;
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

/* The engine's own window in the container: when the container goes, a creation of
 * the controller still under way ends with E_ABORT, before DestroyWindow returns. */
static LRESULT CALLBACK engine_child_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY && held_controller) {
    HostObj* h = held_controller;
    held_controller = NULL;
    record("controller-aborted", NULL);
    invoke_completion(h, E_ABORT, NULL);
    host_release(h);
  }
  return DefWindowProcW(w, m, wp, lp);
}

/* Closes the program's window as the user would, and watches for it to go. */
static void close_while_held(const char* step, HWND root) {
  if (life_window == NULL) {
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = life_proc;
    wc.lpszClassName = L"QbStandInLife";
    RegisterClassW(&wc);
    life_window =
        CreateWindowW(L"QbStandInLife", NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  }
  held_root = root;
  record("held", "s", step, "i", root != NULL, NULL);
  if (root) PostMessageW(root, WM_CLOSE, 0, 0);
  SetTimer(life_window, 1, 20, NULL);
}

/* The environment's completion, when that is the step held. */
static int hold_environment(HostObj* handler, Obj* environment) {
  if (strcmp(close_at(), "environment") != 0) return 0;
  Task* t = calloc(1, sizeof *t);
  t->run = complete_run;
  t->handler = handler;
  t->hr = S_OK;
  t->result = environment; /* the reference the completion hands over, as usual */
  held_task = t;
  close_while_held("environment", FindWindowW(NULL, L"Quillbrook"));
  return 1;
}

/* The controller's creation in `parent`, when that is the step held. */
static int hold_controller(HostObj* handler, HWND parent) {
  if (strcmp(close_at(), "controller") != 0) return 0;
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = engine_child_proc;
  wc.lpszClassName = L"QbStandInEngineChild";
  RegisterClassW(&wc);
  CreateWindowW(L"QbStandInEngineChild", NULL, WS_CHILD, 0, 0, 10, 10, parent, NULL, NULL, NULL);
  held_controller = handler;
  close_while_held("controller", GetAncestor(parent, GA_ROOT));
  return 1;
}

/* The n-th script's completion (counted from 1), when that is the step held. */
static int hold_script(HostObj* handler) {
  static int added, added_after_restart;
  ++added;
  if (browser_generation > 1) ++added_after_restart;
  const char* at = close_at();
  const int restart = strncmp(at, "restart:", 8) == 0;
  const char* which = restart ? at + 8 : at;
  if (strncmp(which, "script:", 7) != 0 ||
      atoi(which + 7) != (restart ? added_after_restart : added))
    return 0;
  Task* t = calloc(1, sizeof *t);
  t->run = complete_run;
  t->handler = handler;
  t->hr = S_OK;
  t->text = _wcsdup(L"held");
  held_task = t;
  close_while_held(at, st.root);
  return 1;
}

/* ---- modal loops and window states ---- */

static const char* modal_kind;

static int window_life_command(char** f, int count) {
  if (strcmp(f[0], "modal") == 0 && count >= 2) {
    modal_kind = strcmp(f[1], "menu") == 0 ? "menu" : "move";
    record("modal-start", "s", modal_kind, NULL);
    /* The commands after this one run from a timer, which the system's loop
     * dispatches as any loop does. */
    SetTimer(queue_window, 1, 100, NULL);
    if (modal_kind[1] == 'o')
      SendMessageW(st.root, WM_SYSCOMMAND, SC_MOVE, 0);
    else
      SendMessageW(st.root, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    record("modal-ended", "s", modal_kind, NULL);
    return LIFE_DONE;
  }
  if (strcmp(f[0], "modal-end") == 0) {
    record("modal-end", NULL);
    if (modal_kind && modal_kind[1] == 'e')
      EndMenu();
    else
      PostMessageW(st.root, WM_KEYDOWN, VK_RETURN, 0);
    /* What follows runs after the loop, where the command that started it goes on. */
    return LIFE_STOP;
  }
  if (strcmp(f[0], "window-state") == 0 && count >= 2) {
    const int how = strcmp(f[1], "minimize") == 0   ? SW_MINIMIZE
                    : strcmp(f[1], "maximize") == 0 ? SW_MAXIMIZE
                                                    : SW_RESTORE;
    record("window-state", "s", f[1], NULL);
    ShowWindow(st.root, how);
    return LIFE_DONE;
  }
  return LIFE_NOT_MINE;
}
