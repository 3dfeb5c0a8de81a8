/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * filling the slot tables. */

/* ---- tables ---- */

#include "handler_tokens.c"

/* Each table goes to fill with its size before its named slots are set, so those slots end up
   holding this file's methods; build_tables has to run before any object using these tables
   reaches the program. */
static void build_tables(void) {
  fill(env_vtbl, ENV_SLOTS);
  env_vtbl[ENV_CreateController] = (void*)env_create_controller;
  env_vtbl[ENV_CreateWebResourceResponse] = (void*)env_create_response;
  env_vtbl[ENV_GetBrowserVersion] = (void*)env_browser_version;
  env_vtbl[ENV_CreateControllerOptions] = (void*)env_create_controller_options;
  env_vtbl[ENV_CreateControllerWithOptions] = (void*)env_create_controller_with_options;

  /* Of the controller options, only InPrivate and Background get methods. */
  fill(copt_vtbl, COPT_SLOTS);
  copt_vtbl[COPT_PutInPrivate] = (void*)copt_put_in_private;
  copt_vtbl[COPT_PutBackground] = (void*)copt_put_background;

  /* CTL_MoveFocus (12) is set after the focus handlers here; each line is a separate index, so the
     order of assignment does not matter. */
  fill(controller_vtbl, CTL_SLOTS);
  controller_vtbl[CTL_PutIsVisible] = (void*)ctl_put_visible;
  controller_vtbl[CTL_PutBounds] = (void*)ctl_put_bounds;
  controller_vtbl[CTL_AddGotFocus] = (void*)ctl_add_got_focus;
  controller_vtbl[CTL_AddLostFocus] = (void*)ctl_add_lost_focus;
  controller_vtbl[CTL_MoveFocus] = (void*)ctl_move_focus;
  controller_vtbl[CTL_AddMoveFocusRequested] = (void*)ctl_add_move_focus;
  controller_vtbl[CTL_NotifyParentMoved] = (void*)ctl_notify_moved;
  controller_vtbl[CTL_Close] = (void*)ctl_close;
  controller_vtbl[CTL_GetCoreWebView2] = (void*)ctl_get_webview;
  controller_vtbl[CTL_PutBackground] = (void*)ctl_put_background;
  controller_vtbl[CTL_PutAllowExternalDrop] = (void*)ctl_put_allow_external_drop;

  /* Two events, new-window and title-changed, go to wv_add_unexpected, which records
     "unexpected-handler" and returns E_NOTIMPL. */
  fill(webview_vtbl, WV_SLOTS);
  webview_vtbl[WV_GetSettings] = (void*)get_settings;
  webview_vtbl[WV_Navigate] = (void*)wv_navigate;
  webview_vtbl[WV_GetSource] = (void*)wv_get_source;
  webview_vtbl[WV_AddNavigationStarting] = (void*)wv_add_navigation_starting;
  webview_vtbl[WV_AddProcessFailed] = (void*)wv_add_process_failed;
  webview_vtbl[WV_Reload] = (void*)wv_reload;
  webview_vtbl[WV_AddFrameCreated] = (void*)wv_add_frame_created;
  webview_vtbl[WV_AddScript] = (void*)wv_add_script;
  webview_vtbl[WV_ExecuteScript] = (void*)wv_execute;
  webview_vtbl[WV_AddWebMessageReceived] = (void*)wv_add_web_message;
  webview_vtbl[WV_AddNewWindowRequested] = (void*)wv_add_unexpected;
  webview_vtbl[WV_AddDocumentTitleChanged] = (void*)wv_add_unexpected;
  webview_vtbl[WV_AddFullScreenChanged] = (void*)wv_add_full_screen;
  webview_vtbl[WV_GetContainsFullScreen] = (void*)wv_get_full_screen;
  webview_vtbl[WV_AddWebResourceRequested] = (void*)wv_add_request;
  webview_vtbl[WV_AddFilter] = (void*)wv_add_filter;
  webview_vtbl[WV_AddWindowCloseRequested] = (void*)wv_add_close;
  webview_vtbl[WV_AddDownloadStarting] = (void*)wv_add_download;
  webview_vtbl[WV_GetProfile] = (void*)get_profile;
  webview_vtbl[WV_AddFilterWithKinds] = (void*)wv_add_filter_kinds;
  /* Called only after the webview's named slots are set. */
  build_removal_slots();

  fill(settings_vtbl, SETTINGS_SLOTS);
  /* Copies all 17 entries of setting_slots, the 16 on/off puts and UserAgent, by their slot
     numbers. */
  for (size_t i = 0; i < sizeof setting_slots / sizeof setting_slots[0]; ++i)
    settings_vtbl[setting_slots[i].slot] = setting_slots[i].put;

  fill(profile_vtbl, PROFILE_SLOTS);
  profile_vtbl[PROFILE_PutColorScheme] = (void*)profile_put_scheme;
  /* The response table stays as fill leaves it. */
  fill(response_vtbl, RESP_SLOTS);

  /* The request's argument, request, headers, iterator and deferral tables serve the objects of
     requests.c; HDR_GetHeader and HDR_Contains get no method here. */
  fill(wra_vtbl, WRA_SLOTS);
  wra_vtbl[WRA_GetRequest] = (void*)wra_get_request;
  wra_vtbl[WRA_PutResponse] = (void*)wra_put_response;
  wra_vtbl[WRA_GetDeferral] = (void*)wra_get_deferral;
  wra_vtbl[WRA_GetResourceContext] = (void*)wra_get_context;
  fill(req_vtbl, REQ_SLOTS);
  req_vtbl[REQ_GetUri] = (void*)req_get_uri;
  req_vtbl[REQ_GetMethod] = (void*)req_get_method;
  req_vtbl[REQ_GetContent] = (void*)req_get_content;
  req_vtbl[REQ_GetHeaders] = (void*)req_get_headers;
  fill(hdr_vtbl, HDR_SLOTS);
  hdr_vtbl[HDR_GetIterator] = (void*)hdr_get_iterator;
  fill(it_vtbl, IT_SLOTS);
  it_vtbl[IT_GetCurrent] = (void*)it_get_current;
  it_vtbl[IT_HasCurrent] = (void*)it_has_current;
  it_vtbl[IT_MoveNext] = (void*)it_move_next;
  fill(def_vtbl, DEF_SLOTS);
  def_vtbl[DEF_Complete] = (void*)def_complete;
  fill(msg_vtbl, MSG_SLOTS);
  msg_vtbl[MSG_GetSource] = (void*)msg_get_source;
  msg_vtbl[MSG_TryGetString] = (void*)msg_get_string;
  /* The process-failed and frame-created argument tables use a literal size of 4 and slot 3, with
     no names in slots.c. */
  fill(pfa_vtbl, 4);
  pfa_vtbl[3] = (void*)pfa_get_kind;
  fill(fca_vtbl, 4);
  fca_vtbl[3] = (void*)fca_get_frame;
  fill(frame_vtbl, FRAME_SLOTS);
  /* The frame's slots are literal numbers, with FRAME_SLOTS as the size. */
  frame_vtbl[8] = (void*)frame_add_destroyed;
  frame_vtbl[10] = (void*)frame_is_destroyed;
  frame_vtbl[19] = (void*)frame_execute;
  frame_vtbl[22] = (void*)frame_add_message;
  frame_vtbl[30] = (void*)frame_add_child;
  fill(mfa_vtbl, MFA_SLOTS);
  mfa_vtbl[MFA_GetReason] = (void*)mfa_get_reason;
  mfa_vtbl[MFA_GetHandled] = (void*)mfa_get_handled;
  mfa_vtbl[MFA_PutHandled] = (void*)mfa_put_handled;
  fill(dl_vtbl, DL_SLOTS);
  dl_vtbl[DL_PutCancel] = (void*)dl_put_cancel;
  dl_vtbl[DL_PutHandled] = (void*)dl_put_handled;
}
