/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * interface identifiers, our objects and the host's. */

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
