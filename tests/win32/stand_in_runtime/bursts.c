/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * bursts, the memory figures, and the waits of settle and wait-for. */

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
