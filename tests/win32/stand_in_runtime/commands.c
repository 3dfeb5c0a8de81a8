/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the commands of QB_STANDIN_SCRIPT, one at a time. */

void next_command(void) {
  /* Walks script_text in place, one line per pass. Commands that finish at once fall through to
     the next line; wait, settle, burst-wait and wait-for return instead, and their timer or poll
     calls next_command again to resume. */
  while (script_at && *script_at) {
    char* line = script_at;
    char* end = strchr(line, '\n');
    if (end) {
      *end = 0;
      script_at = end + 1;
    } else {
      /* A last line with no newline leaves script_at on the terminator, which ends the loop next
         time. */
      script_at = line + strlen(line);
    }
    size_t len = strlen(line);
    /* Strips the carriage return, so scripts saved with CRLF line ends parse the same. */
    if (len && line[len - 1] == '\r') line[len - 1] = 0;
    if (!*line) continue;
    char* f[8];
    size_t n[8];
    int count = fields(line, f, n, 8);
    /* Window commands are tried first: LIFE_STOP returns without reading further lines, and
       LIFE_DONE moves on to the next line. */
    const int life = window_life_command(f, count);
    if (life == LIFE_STOP) return;
    if (life == LIFE_DONE) continue;
    if (strcmp(f[0], "request") == 0) {
      run_request(f, n, count);
    } else if (strcmp(f[0], "message") == 0 && count >= 3 && st.on_message) {
      /* The text from with_key is freed right after make_message; from here on only m->text is
         read. */
      char* text = with_key(f[2], n[2]);
      MessageArgs* m = make_message(f[1], n[1], text);
      free(text);
      /* Recorded before the handler runs, so the log shows the message ahead of anything the
         handler records. */
      record("message", "w", m->text, NULL);
      invoke_event(st.on_message, st.webview, m);
      obj_release(&m->obj);
    } else if (strcmp(f[0], "close") == 0 && st.on_close) {
      record("page-close", NULL);
      invoke_event(st.on_close, st.webview, NULL);
    } else if ((strcmp(f[0], "focus") == 0 && st.on_got_focus) ||
               (strcmp(f[0], "blur") == 0 && st.on_lost_focus)) {
      /* The first letter tells focus from blur; these events come from the controller, not the
         webview. */
      invoke_event(f[0][0] == 'f' ? st.on_got_focus : st.on_lost_focus, st.controller, NULL);
    } else if (strcmp(f[0], "fullscreen") == 0 && count >= 2 && st.on_full_screen) {
      /* '1' enters full screen and anything else leaves it; the state is set before the event, so
         a handler reading it sees the new value. */
      st.full_screen = f[1][0] == '1';
      invoke_event(st.on_full_screen, st.webview, NULL);
    } else if (strcmp(f[0], "download") == 0 && st.on_download) {
      DownloadArgs* d = make_obj(sizeof(DownloadArgs), dl_vtbl, dl_iids);
      invoke_event(st.on_download, st.webview, d);
      /* Recorded after the handler, so it shows what the handler set. */
      record("download", "i", d->handled, "i", d->cancel, NULL);
      obj_release(&d->obj);
    } else if (strcmp(f[0], "wait") == 0 && count >= 2) {
      /* Timer 1 on queue_window ends the wait; a non-number parses to 0. */
      SetTimer(queue_window, 1, (UINT)atoi(f[1]), NULL);
      return;
    } else if (strcmp(f[0], "settle") == 0 && count >= 2) {
      /* e.g. "settle 1000" polls every 20 ms, at most 50 times, until no request is open. */
      settle_left = atoi(f[1]);
      void settle_poll(void);
      settle_poll();
      return;
    } else if (strcmp(f[0], "root") == 0) {
      /* The top-level window: whether it has a caption, and whether it covers its
       * monitor, which is what following the page into full screen means. */
      RECT r;
      /* GetMonitorInfoW needs cbSize set before the call. */
      MONITORINFO m = {.cbSize = sizeof m};
      GetWindowRect(st.root, &r);
      GetMonitorInfoW(MonitorFromWindow(st.root, MONITOR_DEFAULTTONEAREST), &m);
      /* WS_CAPTION is two style bits, so the test requires both rather than either. */
      record("root", "i", (GetWindowLongW(st.root, GWL_STYLE) & WS_CAPTION) == WS_CAPTION, "i",
             EqualRect(&r, &m.rcMonitor) != 0, NULL);
    } else if (strcmp(f[0], "windows") == 0) {
      /* Whether the container and the top-level window still exist. */
      record("windows", "i", IsWindow(st.parent) != 0, "i", IsWindow(st.root) != 0, NULL);
    } else if (strcmp(f[0], "burst") == 0 && count >= 4) {
      /* burst ipc <count> <headers> <refusal>, burst message <count> <source> <refusal>,
       * burst kavri <count> <path=hash,...>: all sent at once, none waited for. */
      const int total = atoi(f[2]);
      /* Started before anything is sent, so the counters and the reserved callback range are in
         place when answers arrive. */
      start_burst(f[1], total);
      if (strcmp(f[1], "ipc") == 0 && count >= 5) {
        char body[160];
        /* The expected answer is status 200 with the refusal text quoted as a JSON string, e.g.
           abc gives "abc" with len 5. */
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
          /* Each message takes a pair of ids, success then error, inside the 2*count range
             start_burst reserved, e.g. first 1000 and i 3 give 1006 and 1007. */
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
        /* strtok cuts f[3] in place; items without '=' are skipped, and pairs past 16 are ignored. */
        for (char* item = strtok(f[3], ","); item && files < 16; item = strtok(NULL, ",")) {
          char* eq = strchr(item, '=');
          if (!eq) continue;
          *eq = 0;
          paths[files] = item;
          /* The hash is read as 64-bit hexadecimal. */
          hashes[files++] = _strtoui64(eq + 1, NULL, 16);
        }
        /* With no valid pairs nothing is sent; otherwise 7 requests over 3 files go to files
           0,1,2,0,1,2,0. */
        for (int i = 0; i < total && files > 0; ++i) {
          char uri[256];
          snprintf(uri, sizeof uri, "http://kavri.localhost/%s", paths[i % files]);
          send_request(make_request("GET", uri, "", "", 0), 1, hashes[i % files]);
        }
      }
    } else if (strcmp(f[0], "burst-wait") == 0 && count >= 2) {
      /* The budget in ms is spent 50 at a time by burst_poll through timer 3. */
      burst.waited = atoi(f[1]);
      later_timer(3, 50);
      return;
    } else if (strcmp(f[0], "wait-for") == 0 && count >= 2) {
      snprintf(waited_file, sizeof waited_file, "%s", f[1]);
      /* wait-for has a fixed 30-second budget, checked every 50 ms. */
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
      /* A fresh object for each navigation, released once the handler returns. */
      obj_release(a);
    } else if (strcmp(f[0], "drop-file") == 0) {
      /* Reports only the flag last set through the controller's AllowExternalDrop; no drop is
         performed. */
      record("dropped-file-reaches-page", "i", allow_external_drop != FALSE, NULL);
    } else if (strcmp(f[0], "mark") == 0 && count >= 2) {
      record("mark", "s", f[1], NULL);
    } else if (strcmp(f[0], "deactivate") == 0 || strcmp(f[0], "activate") == 0) {
      /* deactivate brings another window forward; activate brings the program's window back. */
      HWND to = f[0][0] == 'd' ? other_window() : st.root;
      record(f[0], NULL);
      ShowWindow(to, SW_SHOW);
      SetForegroundWindow(to);
      SetActiveWindow(to);
      /* Whether the program's window is the active one now. */
      record("active", "i", GetActiveWindow() == st.root, NULL);
    } else if (strcmp(f[0], "tab-out") == 0 && count >= 2 && st.on_move_focus) {
      MoveFocusArgs* a = make_obj(sizeof(MoveFocusArgs), mfa_vtbl, mfa_iids);
      /* The reason comes from the script; the record after the handler shows whether it marked the
         request handled. */
      a->reason = atoi(f[1]);
      invoke_event(st.on_move_focus, st.controller, a);
      record("move-focus-requested", "i", a->reason, "i", a->handled, NULL);
      obj_release(&a->obj);
    } else if (strcmp(f[0], "move") == 0) {
      RECT r;
      GetWindowRect(st.root, &r);
      record("move", NULL);
      /* Moves the window 40 px right and 30 px down, keeping its size. */
      SetWindowPos(st.root, NULL, r.left + 40, r.top + 30, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (strcmp(f[0], "title") == 0 && count >= 2) {
      /* The page's document title changes; the engine tells whoever listens. */
      record("document-title", "s", f[1], NULL);
      /* The title is recorded even when nothing listens. */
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
      /* References are taken before browser_exits, which runs for kind 0 ahead of the event, so
         this code keeps its own hold on the handler and sender until it releases them. */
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
      /* Only ids 1 to MAX_FRAMES-1 are looked up; any other id is not delivered. */
      FrameObj* frame = id > 0 && id < MAX_FRAMES ? frames[id] : NULL;
      /* A frame marked gone, or one without a message handler, gets the not-delivered record. */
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
      /* Found by title alone, of any class; WM_CLOSE is posted as a close from outside would be,
         and 0 is recorded when no such window exists. */
      HWND root = FindWindowW(NULL, L"Quillbrook");
      record("close-window", "i", root != NULL, NULL);
      if (root) PostMessageW(root, WM_CLOSE, 0, 0);
    } else {
      /* Unknown lines are recorded and skipped; playback goes on. */
      record("unknown-command", "s", f[0], NULL);
    }
  }
}

static void script_run(Task* t) {
  (void)t;
  /* Playback starts from the queue, not from inside start_script. */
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
  /* One extra byte for the terminator, placed after the bytes actually read, which may be fewer
     than size. */
  script_text = malloc((size_t)size + 1);
  size_t got = fread(script_text, 1, (size_t)size, f);
  script_text[got] = 0;
  fclose(f);
  script_at = script_text;
  Task* t = calloc(1, sizeof *t);
  t->run = script_run;
  /* Queued rather than run, so the first command waits until start_script has returned. */
  later(t);
}
