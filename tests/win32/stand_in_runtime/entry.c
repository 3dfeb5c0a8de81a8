/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the options the host passed, and the library's entry points. */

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
