/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the log, and the tallies of the bursts it reports. */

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
