/*
 * Holds only compile-time checks: each macro below expands to static_assert lines over the
 * declarations from abi.hpp and events.hpp. They compare a type's identifier with one parsed from
 * its text, a method member's byte offset with its slot number times a pointer's size, and a
 * table's total size with its slot count. Slots a row does not name are covered only by that
 * length check. The event checks run once for each row that QB_WEBVIEW2_EVENTS passes to
 * QB_EVENT_SLOTS. Every macro is undefined at the end, so none reaches a file that includes this
 * one.
 */
#pragma once
// The table our declarations are held to, row by row as the engine's interface
// reference gives it: every identifier, and the slot of every method we call or
// implement, with each table's full length. A slot or identifier typed wrongly in
// abi.hpp stops the build here instead of calling the wrong method at run time.
#include <cstddef>

#include "shell/win32/webview2/abi.hpp"
#include "shell/win32/webview2/events.hpp"

namespace qb::webview2::table {

// Both same_iid and iid must be usable in constant expressions for this to compile; the stringized
// name in the message tells which row failed.
#define QB_IID(name, text) static_assert(same_iid(name::iid, iid(text)), #name " identifier")
// family##Vtbl pastes the row's name onto Vtbl, so QB_SLOT(Environment, ...) checks
// EnvironmentVtbl; on a 64-bit build slot 3 must sit at byte 24, on a 32-bit build at byte 12.
#define QB_SLOT(family, method, n)                                     \
  static_assert(offsetof(family##Vtbl, method) == (n) * sizeof(void*), \
                #family "::" #method " is not at slot " #n)
// The length check is what catches a slot missing or added between checked ones, or after the last
// checked one: Environment's 23 slots must come to 184 bytes on 64-bit.
#define QB_SLOTS(family, n) \
  static_assert(sizeof(family##Vtbl) == (n) * sizeof(void*), #family " table length")
// The first three slots live in a nested member named unknown, so the checks name them by a dotted
// member path; slot 0 also proves that block starts the table. The final semicolon is left to the
// use site.
#define QB_UNKNOWN(family)                    \
  QB_SLOT(family, unknown.QueryInterface, 0); \
  QB_SLOT(family, unknown.AddRef, 1);         \
  QB_SLOT(family, unknown.Release, 2)

// Only the identifier is checked here; no table length is asserted for Unknown itself.
QB_IID(Unknown, "00000000-0000-0000-c000-000000000046");

QB_IID(Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
// Only the identifier of this later interface is checked; the methods at slots 20 and 21 below are
// checked through the one Environment table.
QB_IID(Environment10, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0");
QB_UNKNOWN(Environment);
QB_SLOT(Environment, CreateCoreWebView2Controller, 3);
QB_SLOT(Environment, CreateWebResourceResponse, 4);
QB_SLOT(Environment, get_BrowserVersionString, 5);
// The slots between 5 and 20 are not named here, so only the length of 23 holds their count.
QB_SLOT(Environment, CreateCoreWebView2ControllerOptions, 20);
QB_SLOT(Environment, CreateCoreWebView2ControllerWithOptions, 21);
QB_SLOTS(Environment, 23);

QB_IID(ControllerOptions, "12aae616-8ccb-44ec-bcb3-eb1831881635");
QB_IID(ControllerOptions3, "b32b191a-8998-57ca-b7cb-e04617e4ce4a");
QB_UNKNOWN(ControllerOptions);
QB_SLOT(ControllerOptions, put_IsInPrivateModeEnabled, 6);
QB_SLOT(ControllerOptions, put_DefaultBackgroundColor, 10);
// Slot 10 is the last one, which is why the length is 11.
QB_SLOTS(ControllerOptions, 11);

QB_IID(Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
QB_IID(Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
QB_IID(Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e");
// Controller2 and Controller4 get identifier checks only; every Controller method below, up to
// slot 37, is checked through this single table.
QB_UNKNOWN(Controller);
QB_SLOT(Controller, put_IsVisible, 4);
QB_SLOT(Controller, put_Bounds, 6);
QB_SLOT(Controller, MoveFocus, 12);
// Each add_ here is followed by its remove_ one slot later, the same rule that the event checks at
// the end assert for the rows they cover.
QB_SLOT(Controller, add_MoveFocusRequested, 13);
QB_SLOT(Controller, remove_MoveFocusRequested, 14);
QB_SLOT(Controller, add_GotFocus, 15);
QB_SLOT(Controller, remove_GotFocus, 16);
QB_SLOT(Controller, add_LostFocus, 17);
QB_SLOT(Controller, remove_LostFocus, 18);
QB_SLOT(Controller, NotifyParentWindowPositionChanged, 23);
QB_SLOT(Controller, Close, 24);
QB_SLOT(Controller, get_CoreWebView2, 25);
QB_SLOT(Controller, put_DefaultBackgroundColor, 27);
QB_SLOT(Controller, put_AllowExternalDrop, 37);
// put_AllowExternalDrop at slot 37 is the final slot of the 38.
QB_SLOTS(Controller, 38);

QB_IID(WebView, "76eceacb-0462-4d94-ac83-423a6793775e");
QB_IID(WebView4, "20d02d59-6df2-42dc-bd06-f98a694b1302");
QB_IID(WebView13, "f75f09a8-667e-4983-88d6-c8773f315e84");
QB_IID(WebView22, "db75dfc7-a857-4632-a398-6969dde26c0a");
// The table runs to 125 slots while the highest one checked is 123, so the two after it are held
// only by the length.
QB_UNKNOWN(WebView);
QB_SLOT(WebView, get_Settings, 3);
QB_SLOT(WebView, get_Source, 4);
QB_SLOT(WebView, Navigate, 5);
QB_SLOT(WebView, add_NavigationStarting, 7);
QB_SLOT(WebView, remove_NavigationStarting, 8);
QB_SLOT(WebView, add_ProcessFailed, 25);
QB_SLOT(WebView, remove_ProcessFailed, 26);
QB_SLOT(WebView, Reload, 31);
QB_SLOT(WebView, AddScriptToExecuteOnDocumentCreated, 27);
QB_SLOT(WebView, ExecuteScript, 29);
QB_SLOT(WebView, add_WebMessageReceived, 34);
QB_SLOT(WebView, remove_WebMessageReceived, 35);
QB_SLOT(WebView, add_ContainsFullScreenElementChanged, 52);
QB_SLOT(WebView, remove_ContainsFullScreenElementChanged, 53);
QB_SLOT(WebView, get_ContainsFullScreenElement, 54);
QB_SLOT(WebView, add_WebResourceRequested, 55);
QB_SLOT(WebView, remove_WebResourceRequested, 56);
QB_SLOT(WebView, AddWebResourceRequestedFilter, 57);
QB_SLOT(WebView, add_WindowCloseRequested, 59);
QB_SLOT(WebView, remove_WindowCloseRequested, 60);
QB_SLOT(WebView, add_FrameCreated, 73);
QB_SLOT(WebView, remove_FrameCreated, 74);
QB_SLOT(WebView, add_DownloadStarting, 75);
QB_SLOT(WebView, remove_DownloadStarting, 76);
// Reached through the same WebView table, as are all the high slots below.
QB_SLOT(WebView, get_Profile, 105);
QB_SLOT(WebView, AddWebResourceRequestedFilterWithRequestSourceKinds, 123);
QB_SLOTS(WebView, 125);

QB_IID(Profile, "79110ad3-cd5d-4373-8bc3-c60658f17a5f");
QB_UNKNOWN(Profile);
QB_SLOT(Profile, put_PreferredColorScheme, 9);
// put_PreferredColorScheme at slot 9 is the last of the 10.
QB_SLOTS(Profile, 10);

QB_IID(Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
QB_IID(Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
QB_IID(Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2");
QB_IID(Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39");
QB_IID(Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87");
QB_IID(Settings9, "0528a73b-e92d-49f4-927a-e547dddaa37d");
// Slots up to 38 are checked on this one table, alongside the later Settings identifiers listed
// above.
QB_UNKNOWN(Settings);
QB_SLOT(Settings, put_IsScriptEnabled, 4);
QB_SLOT(Settings, put_IsStatusBarEnabled, 10);
QB_SLOT(Settings, put_AreDevToolsEnabled, 12);
QB_SLOT(Settings, put_AreDefaultContextMenusEnabled, 14);
QB_SLOT(Settings, put_IsZoomControlEnabled, 18);
QB_SLOT(Settings, put_UserAgent, 22);
QB_SLOT(Settings, put_IsGeneralAutofillEnabled, 28);
QB_SLOT(Settings, put_IsPinchZoomEnabled, 30);
QB_SLOT(Settings, put_IsSwipeNavigationEnabled, 32);
QB_SLOT(Settings, put_IsNonClientRegionSupportEnabled, 38);
QB_SLOTS(Settings, 39);

QB_IID(WebResourceRequestedArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a");
QB_UNKNOWN(WebResourceRequestedArgs);
QB_SLOT(WebResourceRequestedArgs, get_Request, 3);
QB_SLOT(WebResourceRequestedArgs, put_Response, 5);
QB_SLOT(WebResourceRequestedArgs, GetDeferral, 6);
// Slot 7 is not named here and is held only by the length of 8.
QB_SLOTS(WebResourceRequestedArgs, 8);

QB_IID(WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5");
QB_UNKNOWN(WebResourceRequest);
QB_SLOT(WebResourceRequest, get_Uri, 3);
QB_SLOT(WebResourceRequest, get_Method, 5);
QB_SLOT(WebResourceRequest, get_Content, 7);
QB_SLOT(WebResourceRequest, get_Headers, 9);
QB_SLOTS(WebResourceRequest, 10);

// Only the identifier is checked; no slot of this interface is asserted.
QB_IID(WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9");

QB_IID(RequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60");
QB_UNKNOWN(RequestHeaders);
QB_SLOT(RequestHeaders, GetIterator, 8);
// GetIterator is the final slot; slots 3 to 7 are counted only by the length.
QB_SLOTS(RequestHeaders, 9);

QB_IID(HeaderIterator, "0702fc30-f43b-47bb-ab52-a42cb552ad9f");
QB_UNKNOWN(HeaderIterator);
QB_SLOT(HeaderIterator, GetCurrentHeader, 3);
QB_SLOT(HeaderIterator, get_HasCurrentHeader, 4);
QB_SLOT(HeaderIterator, MoveNext, 5);
QB_SLOTS(HeaderIterator, 6);

QB_IID(Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
QB_UNKNOWN(Deferral);
QB_SLOT(Deferral, Complete, 3);
QB_SLOTS(Deferral, 4);

QB_IID(WebMessageArgs, "0f99a40c-e962-4207-9e92-e3d542eff849");
QB_UNKNOWN(WebMessageArgs);
QB_SLOT(WebMessageArgs, get_Source, 3);
QB_SLOT(WebMessageArgs, TryGetWebMessageAsString, 5);
QB_SLOTS(WebMessageArgs, 6);

QB_IID(DownloadStartingArgs, "e99bbe21-43e9-4544-a732-282764eafa60");
QB_UNKNOWN(DownloadStartingArgs);
QB_SLOT(DownloadStartingArgs, put_Handled, 9);
// Slot 10 and the ones before 9 are counted only by the length.
QB_SLOTS(DownloadStartingArgs, 11);
QB_IID(MoveFocusRequestedArgs, "2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d");
QB_UNKNOWN(MoveFocusRequestedArgs);
QB_SLOT(MoveFocusRequestedArgs, get_Reason, 3);
QB_SLOT(MoveFocusRequestedArgs, put_Handled, 5);
QB_SLOTS(MoveFocusRequestedArgs, 6);
QB_IID(ProcessFailedArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
QB_UNKNOWN(ProcessFailedArgs);
QB_SLOT(ProcessFailedArgs, get_ProcessFailedKind, 3);
QB_SLOTS(ProcessFailedArgs, 4);
QB_IID(FrameCreatedArgs, "4d6e7b5e-9baa-11eb-a8b3-0242ac130003");
QB_UNKNOWN(FrameCreatedArgs);
QB_SLOT(FrameCreatedArgs, get_Frame, 3);
QB_SLOTS(FrameCreatedArgs, 4);
QB_IID(Frame, "f1131a5e-9ba9-11eb-a8b3-0242ac130003");
QB_IID(Frame2, "7a6a5834-d185-4dbf-b63f-4a9bc43107d4");
QB_IID(Frame7, "3598cfa2-d85d-5a9f-9228-4dde1f59ec64");
QB_UNKNOWN(Frame);
QB_SLOT(Frame, add_Destroyed, 8);
QB_SLOT(Frame, ExecuteScript, 19);
QB_SLOT(Frame, add_WebMessageReceived, 22);
QB_SLOT(Frame, add_FrameCreated, 30);
// Frame2 and Frame7 are identifier checks only; the methods up to slot 30 are checked on this
// table.
QB_SLOTS(Frame, 32);

// Ours.
QB_IID(EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
// environment_options.cpp fills this table with an aggregate initializer in member order, so these
// checks also fix the order in which its lambdas must appear there.
QB_UNKNOWN(EnvironmentOptions);
QB_SLOT(EnvironmentOptions, get_AdditionalBrowserArguments, 3);
QB_SLOT(EnvironmentOptions, put_AdditionalBrowserArguments, 4);
QB_SLOT(EnvironmentOptions, get_Language, 5);
QB_SLOT(EnvironmentOptions, put_Language, 6);
QB_SLOT(EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7);
QB_SLOT(EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8);
QB_SLOT(EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9);
QB_SLOT(EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
// Every slot from 3 to 10 is checked by name, so together with the length of 11 nothing in this
// table goes unchecked.
QB_SLOTS(EnvironmentOptions, 11);
QB_IID(EnvironmentOptions6, "57d29cc3-c84f-42a0-b0e2-effbd5e179de");
// A table of its own, starting with its own three IUnknown slots; environment_options.cpp gives it
// kUnknown<kV6>.
QB_UNKNOWN(EnvironmentOptions6);
QB_SLOT(EnvironmentOptions6, get_AreBrowserExtensionsEnabled, 3);
QB_SLOT(EnvironmentOptions6, put_AreBrowserExtensionsEnabled, 4);
QB_SLOTS(EnvironmentOptions6, 5);
QB_IID(EnvironmentOptions8, "7c7ecf51-e918-5caf-853c-e9a2bcc27775");
QB_UNKNOWN(EnvironmentOptions8);
QB_SLOT(EnvironmentOptions8, get_ScrollBarStyle, 3);
QB_SLOT(EnvironmentOptions8, put_ScrollBarStyle, 4);
QB_SLOTS(EnvironmentOptions8, 5);

// Every handler: Invoke right after IUnknown's three.
using AnyHandlerVtbl = HandlerVtbl<void*, void*>;
// One instantiation stands for all. Handler in com.hpp builds its kVtbl from this same template as
// the three unknown slots followed by invoke, whatever A and B are.
QB_UNKNOWN(AnyHandler);
QB_SLOT(AnyHandler, Invoke, 3);
// A length of 4 means nothing may follow Invoke in the handler table.
QB_SLOTS(AnyHandler, 4);
// These are the identifiers given to Handler::make. Handler's query answers only IUnknown and its
// own identifier, so a wrong one here would make a QueryInterface for the right identifier fail
// with E_NOINTERFACE.
static_assert(same_iid(kEnvironmentCompleted, iid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d")));
static_assert(same_iid(kControllerCompleted, iid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c")));
static_assert(same_iid(kAddScriptCompleted, iid("b99369f3-9b11-47b5-bc6f-8e7895fcea17")));
static_assert(same_iid(kExecuteScriptCompleted, iid("49511172-cc67-4bca-9923-137112f4c4cc")));
static_assert(same_iid(kWebResourceRequested, iid("ab00b74c-15f1-4646-80e8-e76341d25d71")));
static_assert(same_iid(kWebMessageReceived, iid("57213f19-00e6-49fa-8e07-898ea01ecbd2")));
static_assert(same_iid(kNavigationStarting, iid("9adbe429-f36d-432b-9ddc-f8881fbd76e3")));
static_assert(same_iid(kWindowCloseRequested, iid("5c19e9e0-092f-486b-affa-ca8231913039")));
static_assert(same_iid(kDownloadStarting, iid("efedc989-c396-41ca-83f7-07f845a55724")));
static_assert(same_iid(kFullScreenChanged, iid("e45d98b1-afef-45be-8baf-6c7728867f73")));
static_assert(same_iid(kFocusChanged, iid("05ea24bd-6452-4926-9014-4b82b498135d")));
static_assert(same_iid(kMoveFocusRequested, iid("69035451-6dc7-4cb8-9bce-b2bd70ad289f")));
static_assert(same_iid(kProcessFailed, iid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1")));
static_assert(same_iid(kFrameCreated, iid("38059770-9baa-11eb-a8b3-0242ac130003")));
static_assert(same_iid(kChildFrameCreated, iid("569e40e7-46b7-563d-83ae-1073155664d7")));
static_assert(same_iid(kFrameWebMessageReceived, iid("e371e005-6d1d-4517-934b-a8f1629c62a5")));
static_assert(same_iid(kFrameDestroyed, iid("59dd7b4c-9baa-11eb-a8b3-0242ac130003")));

// Every event's remove_ comes right after its add_, on the interface its row names.
#define QB_EVENT_SLOTS(name, source, ...)                                                          \
  static_assert(                                                                                   \
      offsetof(source::Vtbl, remove_##name) == offsetof(source::Vtbl, add_##name) + sizeof(void*), \
      #name ": remove_ is not the slot after add_");
// Extra arguments in each event row fall into the ... and are ignored. source::Vtbl is used
// instead of family##Vtbl, so every row's source type must declare a Vtbl member type.
QB_WEBVIEW2_EVENTS(QB_EVENT_SLOTS)
#undef QB_EVENT_SLOTS

#undef QB_IID
#undef QB_SLOT
#undef QB_SLOTS
#undef QB_UNKNOWN

}  // namespace qb::webview2::table
