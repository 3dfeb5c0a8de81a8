/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * what is answered later, through the host thread's queue. */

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
