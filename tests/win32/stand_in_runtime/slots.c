/* Part of stand_in_runtime.c (included there, in order, as one translation unit):
 * slot numbers and identifiers, from the interface reference. */

/* ---- slot numbers, from the interface reference ---- */

enum {
  /* Indexes into the slot tables; the first named slot of each interface is 3, as slots 0 to 2 of
     a COM interface are IUnknown's QueryInterface, AddRef and Release. */
  ENV_CreateController = 3,
  ENV_CreateWebResourceResponse = 4,
  ENV_GetBrowserVersion = 5,
  ENV_CreateControllerOptions = 20,
  ENV_CreateControllerWithOptions = 21,
  /* A *_SLOTS value is the size of that interface's table and must exceed its highest named slot:
     CreateControllerWithOptions at 21 fits in 23. */
  ENV_SLOTS = 23,

  COPT_PutProfileName = 4,
  COPT_PutInPrivate = 6,
  COPT_PutScriptLocale = 8,
  COPT_PutBackground = 10,
  COPT_SLOTS = 11,

  CTL_PutIsVisible = 4,
  CTL_PutBounds = 6,
  CTL_MoveFocus = 12,
  CTL_AddMoveFocusRequested = 13,
  CTL_AddGotFocus = 15,
  CTL_AddLostFocus = 17,
  CTL_NotifyParentMoved = 23,
  CTL_Close = 24,
  /* The controller's way to its webview; ctl_get_webview fills it in tables.c. */
  CTL_GetCoreWebView2 = 25,
  CTL_PutBackground = 27,
  CTL_PutAllowExternalDrop = 37,
  CTL_SLOTS = 38,

  /* Not in slot order (AddFrameCreated 73 sits before AddScript 27); each value is only an index,
     so order here changes nothing. */
  WV_GetSettings = 3,
  WV_GetSource = 4,
  WV_Navigate = 5,
  WV_AddNavigationStarting = 7,
  WV_AddProcessFailed = 25,
  WV_Reload = 31,
  WV_AddFrameCreated = 73,
  WV_AddScript = 27,
  WV_ExecuteScript = 29,
  WV_AddWebMessageReceived = 34,
  WV_AddNewWindowRequested = 44,
  WV_AddDocumentTitleChanged = 46,
  WV_AddFullScreenChanged = 52,
  WV_GetContainsFullScreen = 54,
  WV_AddWebResourceRequested = 55,
  WV_AddFilter = 57,
  WV_AddWindowCloseRequested = 59,
  WV_AddDownloadStarting = 75,
  WV_GetProfile = 105,
  WV_AddFilterWithKinds = 123,
  /* 125 covers AddFilterWithKinds at 123, the highest webview slot named. */
  WV_SLOTS = 125,

  PROFILE_PutColorScheme = 9,
  PROFILE_SLOTS = 10,
  /* 39 covers IsNonClientRegionSupportEnabled at slot 38 in settings.c's SETTINGS list. */
  SETTINGS_SLOTS = 39,

  /* The slots of the web-resource request's event arguments, its request, headers, header iterator
     and deferral, set in tables.c from requests.c's methods. */
  WRA_GetRequest = 3,
  WRA_GetResponse = 4,
  WRA_PutResponse = 5,
  WRA_GetDeferral = 6,
  WRA_GetResourceContext = 7,
  WRA_GetSourceKind = 8,
  WRA_SLOTS = 9,
  REQ_GetUri = 3,
  REQ_GetMethod = 5,
  REQ_GetContent = 7,
  REQ_GetHeaders = 9,
  REQ_SLOTS = 10,
  HDR_GetHeader = 3,
  HDR_Contains = 5,
  HDR_GetIterator = 8,
  HDR_SLOTS = 9,
  IT_GetCurrent = 3,
  IT_HasCurrent = 4,
  IT_MoveNext = 5,
  IT_SLOTS = 6,
  DEF_Complete = 3,
  DEF_SLOTS = 4,
  MSG_GetSource = 3,
  MSG_GetJson = 4,
  MSG_TryGetString = 5,
  MSG_SLOTS = 6,
  DL_PutCancel = 5,
  DL_PutHandled = 9,
  DL_SLOTS = 11,
  /* The response table gets only the entries fill gives it; no response slot is named. */
  RESP_SLOTS = 10,

  /* OPT6 and OPT8 count from 3 again, each being an interface of its own. */
  OPT_GetArguments = 3,
  OPT_GetLanguage = 5,
  OPT_GetTargetVersion = 7,
  OPT_GetSingleSignOn = 9,
  OPT6_GetExtensions = 3,
  OPT8_GetScrollBarStyle = 3,
};

/* Interface identifiers as text; the handler ones are the iid argument that webview.c passes to
   keep_handler and keep_event. */
#define IID_ENVIRONMENT "b96d755e-0319-4e92-a296-23436f46a1fc"
#define IID_ENVIRONMENT10 "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0"
#define IID_OPTIONS "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"
#define IID_OPTIONS6 "57d29cc3-c84f-42a0-b0e2-effbd5e179de"
#define IID_OPTIONS8 "7c7ecf51-e918-5caf-853c-e9a2bcc27775"
#define IID_ENV_COMPLETED "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"
#define IID_CTL_COMPLETED "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"
#define IID_SCRIPT_COMPLETED "b99369f3-9b11-47b5-bc6f-8e7895fcea17"
#define IID_EXECUTE_COMPLETED "49511172-cc67-4bca-9923-137112f4c4cc"
#define IID_WEB_RESOURCE_REQUESTED "ab00b74c-15f1-4646-80e8-e76341d25d71"
#define IID_WEB_MESSAGE_RECEIVED "57213f19-00e6-49fa-8e07-898ea01ecbd2"
#define IID_NAVIGATION_STARTING "9adbe429-f36d-432b-9ddc-f8881fbd76e3"
#define IID_WINDOW_CLOSE_REQUESTED "5c19e9e0-092f-486b-affa-ca8231913039"
#define IID_DOWNLOAD_STARTING "efedc989-c396-41ca-83f7-07f845a55724"
#define IID_FULL_SCREEN_CHANGED "e45d98b1-afef-45be-8baf-6c7728867f73"
#define IID_FOCUS_CHANGED "05ea24bd-6452-4926-9014-4b82b498135d"
#define IID_MOVE_FOCUS_REQUESTED "69035451-6dc7-4cb8-9bce-b2bd70ad289f"
#define IID_PROCESS_FAILED "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"
#define IID_FRAME_CREATED "38059770-9baa-11eb-a8b3-0242ac130003"
#define IID_CHILD_FRAME_CREATED "569e40e7-46b7-563d-83ae-1073155664d7"
#define IID_FRAME_MESSAGE "e371e005-6d1d-4517-934b-a8f1629c62a5"
#define IID_FRAME_DESTROYED "59dd7b4c-9baa-11eb-a8b3-0242ac130003"
