/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * the settings and the profile. */

/* ---- settings and profile ---- */

/* The names of the settings table the program applies from: a put_ of any other
 * setting is one the program was not meant to make. */
static const char* const table_settings[] = {
#define QB_ENGINE_SETTING(name, value, main, webview2, chromium) #name,
#include "shell/engine_settings.def"
#undef QB_ENGINE_SETTING
};
/* A linear scan over the names from engine_settings.def; an unknown name is logged just after its
   "setting" record. */
static void record_setting(const char* name) {
  for (size_t i = 0; i < sizeof table_settings / sizeof table_settings[0]; ++i)
    if (strcmp(table_settings[i], name) == 0) return;
  record("setting-not-in-table", "s", name, NULL);
}

/* Every on/off setting of the settings interface, at its slot. */
#define SETTINGS(X)                       \
  X(4, IsScriptEnabled)                   \
  X(6, IsWebMessageEnabled)               \
  X(8, AreDefaultScriptDialogsEnabled)    \
  X(10, IsStatusBarEnabled)               \
  X(12, AreDevToolsEnabled)               \
  X(14, AreDefaultContextMenusEnabled)    \
  X(16, AreHostObjectsAllowed)            \
  X(18, IsZoomControlEnabled)             \
  X(20, IsBuiltInErrorPageEnabled)        \
  X(24, AreBrowserAcceleratorKeysEnabled) \
  X(26, IsPasswordAutosaveEnabled)        \
  X(28, IsGeneralAutofillEnabled)         \
  X(30, IsPinchZoomEnabled)               \
  X(32, IsSwipeNavigationEnabled)         \
  X(36, IsReputationCheckingRequired)     \
  X(38, IsNonClientRegionSupportEnabled)
/* Makes one put_ method per setting: it records the name and value, checks the name against the
   table, then returns FAILURE when QB_STANDIN_FAIL names "setting:<name>". */
#define SETTING(slot, name)                                         \
  static HRESULT STDMETHODCALLTYPE set_##name(Obj* self, BOOL on) { \
    (void)self;                                                     \
    if (!on_host("put_" #name)) return WRONG_THREAD;                \
    record("setting", "s", #name, "i", on, NULL);                   \
    record_setting(#name);                                          \
    return failing("setting:" #name) ? FAILURE : S_OK;              \
  }
/* Expands to the 16 on/off put_ methods listed in SETTINGS. */
SETTINGS(SETTING)
#undef SETTING
static HRESULT STDMETHODCALLTYPE set_UserAgent(Obj* self, LPCWSTR agent) {
  (void)self;
  if (!on_host("put_UserAgent")) return WRONG_THREAD;
  /* The one text setting, recorded with "w" as a wide string rather than as a number. */
  record("setting", "s", "UserAgent", "w", agent, NULL);
  record_setting("UserAgent");
  return failing("setting:UserAgent") ? FAILURE : S_OK;
}
/* Pairs of slot and method that build_tables copies into settings_vtbl; UserAgent takes slot 22,
   between ZoomControl's 20 and AcceleratorKeys' 24. */
static const struct SettingSlot {
  int slot;
  void* put;
} setting_slots[] = {
#define SETTING(slot, name) {slot, (void*)set_##name},
    SETTINGS(SETTING)
#undef SETTING
        {22, (void*)set_UserAgent},
};
/* Each call makes a new settings object with no state of its own; its puts only record. */
static HRESULT STDMETHODCALLTYPE get_settings(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_Settings")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), settings_vtbl, settings_iids);
  return S_OK;
}
/* Records like the settings' puts but has no failing step, so it always returns S_OK once on the
   host thread. */
static HRESULT STDMETHODCALLTYPE profile_put_scheme(Obj* self, int scheme) {
  (void)self;
  if (!on_host("put_PreferredColorScheme")) return WRONG_THREAD;
  record("setting", "s", "PreferredColorScheme", "i", scheme, NULL);
  record_setting("PreferredColorScheme");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_profile(Obj* self, Obj** out) {
  (void)self;
  if (!on_host("get_Profile")) return WRONG_THREAD;
  *out = make_obj(sizeof(Obj), profile_vtbl, profile_iids);
  return S_OK;
}
