/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * web-resource requests and their answers. */

/* ---- requests ---- */

typedef struct Request {
  /* First member, so a Request* and its Obj* are the same address; request_destroy and the vtable
     methods rely on that cast. */
  Obj obj;
  wchar_t* uri;
  wchar_t* method;
  char* headers; /* "Name: value\n" lines */
  /* Kept with an explicit size, so get_Content can tell an empty body (size 0, no stream) from a
     short one. */
  char* body;
  size_t body_size;
} Request;
typedef struct Iterator {
  Obj obj;
  Request* request;
  /* Position in the request's headers of the current line; null, or pointing at the terminator,
     means no current header. */
  const char* at;
} Iterator;
typedef struct Args {
  Obj obj;
  Request* request;
  /* Set by put_Response, which holds a reference; still null at Complete, the request is reported
     as having no response. */
  Response* response;
  int id;
  /* Set by GetDeferral; a deferred request with completed still 0 when the Args goes counts as let
     go unanswered. */
  int deferred;
  /* Set once by report_response; after that a further Complete or put_Response counts as a second
     answer. */
  int completed;
  int in_burst;      /* tallied by the burst below instead of logged */
  uint64_t expected; /* the answer's hash a burst wants */
} Args;

/* Filled by build_tables in tables.c, which passes each to fill with its slot count before setting
   the named slots. */
static void* wra_vtbl[WRA_SLOTS];
static void* req_vtbl[REQ_SLOTS];
static void* hdr_vtbl[HDR_SLOTS];
static void* it_vtbl[IT_SLOTS];
static void* def_vtbl[DEF_SLOTS];
/* Each list ends with NULL and goes to make_obj along with its table; the Args object answers to
   two identifiers. */
static const char* const wra_iids[] = {"453e667f-12c7-49d4-be6d-ddbe7956f57a",
                                       "9c562c24-b219-4d7f-92f6-b187fbbadd56", NULL};
static const char* const req_iids[] = {"97055cd4-512c-4264-8b5f-e3f446cea6a5", NULL};
static const char* const hdr_iids[] = {"e86cac0e-5523-465c-b536-8fb9fc8c8c60", NULL};
static const char* const it_iids[] = {"0702fc30-f43b-47bb-ab52-a42cb552ad9f", NULL};
static const char* const def_iids[] = {"c10e7f7b-b585-46f0-a623-8befbf3e4ee0", NULL};

/* Copies the string and its terminator into CoTaskMemAlloc memory, which COM callers free with
   CoTaskMemFree: L"GET" takes (3 + 1) * 2 = 8 bytes. */
static LPWSTR task_wcs(const wchar_t* s) {
  size_t n = (wcslen(s) + 1) * sizeof(wchar_t);
  LPWSTR out = CoTaskMemAlloc(n);
  memcpy(out, s, n);
  return out;
}
/* Takes n bytes, not a terminated string, so it can cut a header line at its colon or newline; the
   intermediate copy from wide is freed here. */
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
  /* Every method first refuses a call off the host thread with WRONG_THREAD, before it writes any
     out parameter. */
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
  /* An empty body gives S_OK with a null stream, not an empty stream. */
  if (r->body_size == 0) return S_OK;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, r->body_size);
  memcpy(GlobalLock(g), r->body, r->body_size);
  GlobalUnlock(g);
  /* TRUE makes the stream free the copied memory when it is released. */
  return CreateStreamOnHGlobal(g, TRUE, out);
}
static void iterator_destroy(Obj* o) {
  obj_release(&((Iterator*)o)->request->obj);
}
static HRESULT STDMETHODCALLTYPE req_get_headers(Request* r, Obj** out) {
  if (!on_host("get_Headers")) return WRONG_THREAD;
  /* The headers object reuses the Iterator layout, with at left unset; only its request is used,
     by hdr_get_iterator. */
  Obj* h = make_obj(sizeof(Iterator), hdr_vtbl, hdr_iids);
  h->destroy = iterator_destroy; /* the headers hold their request */
  ((Iterator*)h)->request = r;
  /* The headers hold a reference on the request, released by iterator_destroy, so the request
     outlives its Args if the program keeps the headers. */
  obj_add_ref(&r->obj);
  *out = h;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE hdr_get_iterator(Iterator* h, Obj** out) {
  if (!on_host("GetIterator")) return WRONG_THREAD;
  /* Each iterator starts at the first header line with a position of its own, so two iterators
     never move each other. */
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
  /* Past the last line there is no current header, so the call fails rather than returning empty
     strings. */
  if (!it->at || !*it->at) return E_FAIL;
  const char* end = strchr(it->at, '\n');
  if (!end) end = it->at + strlen(it->at);
  /* The name ends at the first colon of the line; "Accept: text/html" gives "Accept" and, after
     the spaces are skipped, "text/html"; a line with no colon gives the whole line as name and an
     empty value. */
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
  /* Moves past the next newline; on the last line it stops at the terminator, so HasCurrent then
     answers false. */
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
    /* A burst only counts its let-go requests; outside a burst each one is logged and no longer
       open. */
    if (a->in_burst) {
      ++burst.released;
    } else {
      --requests_open;
      record("released-unanswered", "i", a->id, NULL);
    }
  }
  /* Drops the Args' reference on its request and on any response put. */
  obj_release(&a->request->obj);
  if (a->response) obj_release(&a->response->obj);
}
static void report_response(Args* a) {
  if (a->completed) {
    if (a->in_burst) ++burst.twice;
    return;
  }
  a->completed = 1;
  /* Only requests outside bursts are in requests_open, matching args_destroy's decrement. */
  if (!a->in_burst) --requests_open;
  if (a->in_burst) {
    /* A burst answer is wrong when no response was put or the hash of its status and body differs
       from the one wanted; burst_answered hears of it either way. */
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
  /* Returns a new reference, which the caller releases. */
  obj_add_ref(&a->request->obj);
  *out = &a->request->obj;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE wra_put_response(Args* a, Obj* response) {
  if (!on_host("put_Response")) return WRONG_THREAD;
  /* With QB_STANDIN_FAIL="once:put_Response", the first call fails here before anything is stored. */
  if (failing_once("put_Response")) return E_OUTOFMEMORY;
  if (a->completed) {
    if (a->in_burst)
      ++burst.twice;
    else
      record("response-after-completion", "i", a->id, NULL);
    return E_FAIL;
  }
  /* Releases a response put before; a null response clears it. */
  if (a->response) obj_release(&a->response->obj);
  a->response = (Response*)response;
  if (response) obj_add_ref(response);
  return S_OK;
}
typedef struct DeferralObj {
  Obj obj;
  /* Holds a reference on its Args, so the Args, and its check for an unanswered deferral, lasts
     until the deferral is released. */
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
  /* Reports the response put so far; a second Complete is counted as a second answer, or ignored
     outside bursts. */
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
