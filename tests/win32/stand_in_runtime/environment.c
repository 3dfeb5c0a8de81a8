/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the environment and the controller options. */

/* ---- environment ---- */

typedef struct Controller Controller;

/* Slot tables shared by every object of one kind: make_obj stores only a pointer to the table, so
   all controllers made here answer through the one controller_vtbl. */
static void* controller_vtbl[CTL_SLOTS];
static void* copt_vtbl[COPT_SLOTS];
static void* webview_vtbl[WV_SLOTS];
static void* settings_vtbl[SETTINGS_SLOTS];
static void* profile_vtbl[PROFILE_SLOTS];
static void* response_vtbl[RESP_SLOTS];

/* NULL-ended lists of ids that obj_query walks for an object of each kind, on top of the one id
   every object answers; an id outside its kind's list gets E_NOINTERFACE. */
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

/* Declared ahead so env_create_controller can hand its work to the options form. */
static HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Obj* self, HWND parent,
                                                                    Obj* options, HostObj* handler);
static HRESULT STDMETHODCALLTYPE env_create_controller(Obj* self, HWND parent, HostObj* handler) {
  /* Both entry points share one set of checks, and the log line shows options as 0 for this one. */
  return env_create_controller_with_options(self, parent, NULL, handler);
}

static HRESULT STDMETHODCALLTYPE env_create_controller_options(Obj* self, Obj** out) {
  (void)self;
  /* Only the thread is checked, not stale(), so an environment from an ended browser process can
     still make an options object; the new object carries the current generation. */
  if (!on_host("CreateCoreWebView2ControllerOptions")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), copt_vtbl, copt_iids);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE copt_put_in_private(Obj* self, BOOL on) {
  (void)self;
  if (!on_host("put_IsInPrivateModeEnabled")) return WRONG_THREAD;
  /* The option is only logged: env_create_controller_with_options never reads the options object,
     so this log line is its only trace. */
  record("controller-option", "s", "IsInPrivateModeEnabled", "i", on, NULL);
  return S_OK;
}
/* Passed by value to copt_put_background, so these four bytes must stay in this order, alpha
   first, to match what the caller passes. */
typedef struct Color4 {
  BYTE a, r, g, b;
} Color4;
static HRESULT STDMETHODCALLTYPE copt_put_background(Obj* self, Color4 c) {
  (void)self;
  if (!on_host("put_DefaultBackgroundColor")) return WRONG_THREAD;
  /* Each channel is logged as a separate int, alpha first; for example opaque white logs 255, 255,
     255, 255. */
  record("controller-option", "s", "DefaultBackgroundColor", "i", c.a, "i", c.r, "i", c.g, "i", c.b,
         NULL);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE env_create_controller_with_options(Obj* self, HWND parent,
                                                                    Obj* options,
                                                                    HostObj* handler) {
  (void)options;
  if (!on_host("CreateCoreWebView2Controller")) return WRONG_THREAD;
  /* An environment made before the browser process ended refuses the call and logs stale-call. */
  if (stale(self, "CreateCoreWebView2Controller")) return INVALID_STATE;
  /* keep_handler asks the handler for its completion id; the reference it returns is the one
     complete_later later receives. A handler that lacks the id gets an immediate E_NOINTERFACE,
     and no completion is queued. */
  HostObj* h = keep_handler(handler, IID_CTL_COMPLETED, "controller completed");
  if (h == NULL) return E_NOINTERFACE;
  record("create-controller", "i", parent != NULL, "i", options != NULL, NULL);
  /* The parent and its root window are stored before the hold and failure checks, so they are set
     even when the creation is held or fails. */
  st.parent = parent;
  st.root = GetAncestor(parent, GA_ROOT);
  /* When hold_controller takes the handler, this call returns S_OK without queuing any completion
     here. */
  if (hold_controller(h, parent)) return S_OK;
  /* Counts creations across all environments and browser generations; failing_times increments it,
     but only when the exact "controller" value has not already matched. */
  static int controllers;
  /* Example: with QB_STANDIN_FAIL="controller:2@1", the 1st creation is S_OK (made 1 is not above
     from 1), the 2nd and 3rd give FAILURE, and the 4th is S_OK. The plain value "controller" fails
     every time, and "controller:invalid-state" gives INVALID_STATE. */
  HRESULT fails = failing("controller") ? FAILURE : failing_times("controller", &controllers);
  if (FAILED(fails)) {
    /* The failure reaches the host only through its handler, and the call itself still returns
       S_OK. */
    complete_later(h, fails, NULL, NULL);
    return S_OK;
  }
  /* The new controller is stamped with the current browser_generation, so it goes stale after
     browser_exits. */
  st.controller = make_obj(sizeof(Obj), controller_vtbl, controller_iids);
  obj_add_ref(st.controller); /* ours, and the completion's */
  /* The completion is queued rather than invoked, so the host's handler runs only after this call
     has returned. */
  complete_later(h, S_OK, st.controller, NULL);
  return S_OK;
}

/* No thread or stale check; sizeof v includes the terminating NUL, so the copy is a complete
   string for the caller to free with CoTaskMemFree. */
static HRESULT STDMETHODCALLTYPE env_browser_version(Obj* self, LPWSTR* out) {
  (void)self;
  const wchar_t v[] = L"143.0.3650.58";
  *out = CoTaskMemAlloc(sizeof v);
  memcpy(*out, v, sizeof v);
  return S_OK;
}

static void response_destroy(Obj* o);
/* The body is raw bytes with no terminator, and body_size gives its length; response_destroy frees
   the three buffers before obj_release frees the object. */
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
  /* The checks run in order: thread, then stale, then the once-only failure. E_OUTOFMEMORY comes
     only on the first call when QB_STANDIN_FAIL="once:CreateWebResourceResponse". */
  if (!on_host("CreateWebResourceResponse")) return WRONG_THREAD;
  if (stale(self, "CreateWebResourceResponse")) return INVALID_STATE;
  if (failing_once("CreateWebResourceResponse")) return E_OUTOFMEMORY;
  Response* r = make_obj(sizeof(Response), response_vtbl, response_iids);
  r->obj.destroy = response_destroy;
  r->status = status;
  /* A NULL reason or headers becomes an empty string through utf8. */
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  /* A NULL stream leaves body NULL and body_size 0. The stream is only read here, never released. */
  if (content) {
    /* Reads go through a 64 KiB stack buffer; a 100000-byte stream arrives as 65536 and then 34464
       bytes, for a body_size of 100000. */
    char chunk[65536];
    ULONG got = 0;
    for (;;) {
      HRESULT hr = content->lpVtbl->Read(content, chunk, sizeof chunk, &got);
      /* Bytes from the read that ends the loop are kept before the stop test runs. */
      if (got) {
        r->body = realloc(r->body, r->body_size + got);
        memcpy(r->body + r->body_size, chunk, got);
        r->body_size += got;
      }
      /* Reading stops on an error, on S_FALSE, or on a read that returns zero bytes. */
      if (FAILED(hr) || hr == S_FALSE || got == 0) break;
    }
  }
  *out = &r->obj;
  return S_OK;
}

static void* env_vtbl[ENV_SLOTS];
/* obj_query accepts these ids for the environment, from IID_ENVIRONMENT through IID_ENVIRONMENT10. */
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
