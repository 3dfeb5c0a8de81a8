/*
 * Lets the engine code call and implement COM interfaces without the SDK headers. Each interface
 * type is an Object that holds a pointer to its family's slot table, together with a static iid
 * parsed at compile time by iid(). call() invokes a slot through a member pointer and passes the
 * object as the hidden first argument. QB_METHOD declares a slot and QB_UNUSED pads a run of
 * slots, so a table's member order equals its slot numbering. HandlerVtbl gives the one-method
 * table for the completion and event handlers built on this side, whose identifiers are the k
 * constants at the end.
 */
#pragma once
// Our own declarations of the browser engine's COM interfaces: only the ones the
// engine calls or implements, each as a flat table of function pointers in slot
// order, with opaque placeholders for the slots we never touch so the later ones
// keep their places. A derived interface shares its family's table: the table is
// declared up to the highest interface we ask for, and a pointer obtained for a
// lower interface is only ever used for that interface's slots.
//
// Flat tables, rather than C++ classes with virtual functions, make every slot's
// position a compile-time fact (offsetof) that abi_table.hpp checks row by row.
#include <windows.h>
// After windows.h:
#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace qb::webview2 {

// An interface identifier from its registry text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"),
// parsed at compile time so the text can be compared with its source by eye.
namespace detail {
// Not constexpr: reaching it stops the compile-time parse with an error.
inline std::uint8_t not_an_interface_id() {
  // Returns 0 if it is ever reached at run time. In constant evaluation, the call to a function
  // that is not constexpr is itself the error.
  return 0;
}
constexpr std::uint8_t hex(char c) {
  // Turns one hex digit of either case into 0 to 15: 'a' and 'A' both give 10.
  return c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
         : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                : not_an_interface_id();
}
constexpr std::uint64_t hex_run(const char* s, int n) {
  std::uint64_t v = 0;
  // Shifts in four bits per character: for the two characters "1f", v goes to 0x1 and then to
  // 0x1f.
  for (int i = 0; i < n; ++i) v = v << 4 | hex(s[i]);
  return v;
}
}  // namespace detail

// Takes the 36-character text plus its terminator. It is consteval, so a malformed text can never
// yield a GUID at run time.
consteval GUID iid(const char (&s)[37]) {
  // The dashes must sit at offsets 8, 13, 18 and 23; the groups between them are read from 0, 9,
  // 14, 19 and 24.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') detail::not_an_interface_id();
  GUID g{};
  g.Data1 = static_cast<unsigned long>(detail::hex_run(s, 8));
  g.Data2 = static_cast<unsigned short>(detail::hex_run(s + 9, 4));
  g.Data3 = static_cast<unsigned short>(detail::hex_run(s + 14, 4));
  // The fourth group gives the first two Data4 bytes, and the last twelve digits give the other
  // six, two digits per byte.
  g.Data4[0] = static_cast<unsigned char>(detail::hex_run(s + 19, 2));
  g.Data4[1] = static_cast<unsigned char>(detail::hex_run(s + 21, 2));
  for (int i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<unsigned char>(detail::hex_run(s + 24 + 2 * i, 2));
  return g;
}

// Compares field by field rather than with memcmp, so it works in constant expressions. All
// sixteen bytes must match.
constexpr bool same_iid(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

inline constexpr GUID kIidUnknown = iid("00000000-0000-0000-c000-000000000046");

// The engine's plain value types.
struct EventToken {
  // Handed out by an add_ slot and passed back unchanged to the matching remove_ slot.
  std::int64_t value = 0;
};
// Alpha first.
struct Color {
  BYTE a, r, g, b;
};
// Both cross the interface by value, so their sizes must be exactly these.
static_assert(sizeof(EventToken) == 8 && sizeof(Color) == 4);

enum : int {
  kResourceContextAll = 0,
  // 0xFFFFFFFF converted to int is -1, with all bits set.
  kSourceKindsAll = static_cast<int>(0xFFFFFFFFu),
  kColorSchemeLight = 1,
  kColorSchemeDark = 2,
  kScrollBarDefault = 0,
  kScrollBarFluentOverlay = 1,
  kMoveFocusProgrammatic = 0,  // back to where focus was in the page
  kMoveFocusNext = 1,          // the page's first element
  kMoveFocusPrevious = 2,      // the page's last element
  // What ended, in a process failure.
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,  // the main frame's renderer
  kRenderProcessUnresponsive = 2,
};

// Every slot returns HRESULT and takes the object as a void* first. __VA_OPT__ adds the comma only
// when there are more parameters, so QB_METHOD(Reload) becomes HRESULT(STDMETHODCALLTYPE*
// Reload)(void*).
#define QB_METHOD(name, ...) HRESULT(STDMETHODCALLTYPE* name)(void* __VA_OPT__(, ) __VA_ARGS__)
// Pads slots first to last inclusive: QB_UNUSED(6, 19) is an array of 14 pointers named
// unused_6_19. Within a table the names stay distinct because the ranges differ.
#define QB_UNUSED(first, last) void* unused_##first##_##last[(last) - (first) + 1]

// Slots 0, 1 and 2 of every table, in this order.
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, const GUID&, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(void*);
  ULONG(STDMETHODCALLTYPE* Release)(void*);
};

// Every interface pointer points at an object whose first member is its table.
template <class V>
struct Object {
  using Vtbl = V;
  // The only member, so an interface pointer and a pointer to this table pointer are the same
  // address.
  const V* vtbl;
};

// Declared ahead so the tables can name them in slot signatures before their definitions below.
struct Unknown;
struct Environment;
struct Controller;
struct ControllerOptions;
struct WebView;
struct Settings;
struct Profile;
struct WebResourceRequestedArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct RequestHeaders;
struct HeaderIterator;
struct Deferral;
struct WebMessageArgs;
struct DownloadStartingArgs;
struct MoveFocusRequestedArgs;
struct ProcessFailedArgs;
struct FrameCreatedArgs;
struct Frame;

struct UnknownVtbl {
  UnknownSlots unknown;
};

// Environment … Environment10.
struct EnvironmentVtbl {
  UnknownSlots unknown;
  // Slots 3 to 5. The filler then carries the table to 19, which puts the two options calls at 20
  // and 21.
  QB_METHOD(CreateCoreWebView2Controller, HWND, Unknown* handler);
  QB_METHOD(CreateWebResourceResponse, IStream*, int status, LPCWSTR reason, LPCWSTR headers,
            WebResourceResponse** out);
  QB_METHOD(get_BrowserVersionString, LPWSTR*);
  QB_UNUSED(6, 19);
  QB_METHOD(CreateCoreWebView2ControllerOptions, ControllerOptions** out);
  QB_METHOD(CreateCoreWebView2ControllerWithOptions, HWND, ControllerOptions*, Unknown* handler);
  // Slot 22 pads the table to its full length, though nothing reads it.
  QB_UNUSED(22, 22);
};

// ControllerOptions … ControllerOptions3.
struct ControllerOptionsVtbl {
  UnknownSlots unknown;
  // Slots 3 to 5 are skipped, so the private-mode setter is slot 6 and the background colour
  // setter is slot 10.
  QB_UNUSED(3, 5);
  QB_METHOD(put_IsInPrivateModeEnabled, BOOL);
  QB_UNUSED(7, 9);
  QB_METHOD(put_DefaultBackgroundColor, Color);
};

// Controller … Controller4.
struct ControllerVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 3);
  QB_METHOD(put_IsVisible, BOOL);
  QB_UNUSED(5, 5);
  QB_METHOD(put_Bounds, RECT);
  QB_UNUSED(7, 11);
  // MoveFocus is slot 12; the three focus event pairs fill slots 13 to 18.
  QB_METHOD(MoveFocus, int reason);
  QB_METHOD(add_MoveFocusRequested, Unknown* handler, EventToken* out);
  QB_METHOD(remove_MoveFocusRequested, EventToken);
  QB_METHOD(add_GotFocus, Unknown* handler, EventToken* out);
  QB_METHOD(remove_GotFocus, EventToken);
  QB_METHOD(add_LostFocus, Unknown* handler, EventToken* out);
  QB_METHOD(remove_LostFocus, EventToken);
  QB_UNUSED(19, 22);
  // Slots 23 to 25. Slot 27 then takes the background colour, and slot 37, the last, takes the
  // external drop switch.
  QB_METHOD(NotifyParentWindowPositionChanged);
  QB_METHOD(Close);
  QB_METHOD(get_CoreWebView2, WebView** out);
  QB_UNUSED(26, 26);
  QB_METHOD(put_DefaultBackgroundColor, Color);
  QB_UNUSED(28, 36);
  QB_METHOD(put_AllowExternalDrop, BOOL);
};

// WebView … WebView_22.
struct WebViewVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Settings, Settings** out);
  QB_METHOD(get_Source, LPWSTR* out);
  QB_METHOD(Navigate, LPCWSTR);
  QB_UNUSED(6, 6);
  // Starts at slot 7. The paddings are sized so that, for instance, ExecuteScript lands at 29 and
  // get_Profile at 105.
  QB_METHOD(add_NavigationStarting, Unknown* handler, EventToken* out);
  QB_METHOD(remove_NavigationStarting, EventToken);
  QB_UNUSED(9, 24);
  QB_METHOD(add_ProcessFailed, Unknown* handler, EventToken* out);
  QB_METHOD(remove_ProcessFailed, EventToken);
  QB_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR, Unknown* handler);
  QB_UNUSED(28, 28);
  QB_METHOD(ExecuteScript, LPCWSTR, Unknown* handler);
  QB_UNUSED(30, 30);
  QB_METHOD(Reload);
  QB_UNUSED(32, 33);
  QB_METHOD(add_WebMessageReceived, Unknown* handler, EventToken* out);
  QB_METHOD(remove_WebMessageReceived, EventToken);
  QB_UNUSED(36, 51);
  QB_METHOD(add_ContainsFullScreenElementChanged, Unknown* handler, EventToken* out);
  QB_METHOD(remove_ContainsFullScreenElementChanged, EventToken);
  QB_METHOD(get_ContainsFullScreenElement, BOOL*);
  QB_METHOD(add_WebResourceRequested, Unknown* handler, EventToken* out);
  QB_METHOD(remove_WebResourceRequested, EventToken);
  QB_METHOD(AddWebResourceRequestedFilter, LPCWSTR, int context);
  QB_UNUSED(58, 58);
  QB_METHOD(add_WindowCloseRequested, Unknown* handler, EventToken* out);
  QB_METHOD(remove_WindowCloseRequested, EventToken);
  QB_UNUSED(61, 72);
  QB_METHOD(add_FrameCreated, Unknown* handler, EventToken* out);
  QB_METHOD(remove_FrameCreated, EventToken);
  QB_METHOD(add_DownloadStarting, Unknown* handler, EventToken* out);
  QB_METHOD(remove_DownloadStarting, EventToken);
  QB_UNUSED(77, 104);
  QB_METHOD(get_Profile, Profile** out);
  QB_UNUSED(106, 122);
  // Slot 123, followed by one padding slot that closes the table at 124.
  QB_METHOD(AddWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR, int context, int kinds);
  QB_UNUSED(124, 124);
};

struct ProfileVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 8);
  // Slot 9, after six skipped slots.
  QB_METHOD(put_PreferredColorScheme, int);
};

// Settings … Settings9.
struct SettingsVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 3);
  QB_METHOD(put_IsScriptEnabled, BOOL);
  QB_UNUSED(5, 9);
  QB_METHOD(put_IsStatusBarEnabled, BOOL);
  QB_UNUSED(11, 11);
  QB_METHOD(put_AreDevToolsEnabled, BOOL);
  QB_UNUSED(13, 13);
  QB_METHOD(put_AreDefaultContextMenusEnabled, BOOL);
  QB_UNUSED(15, 17);
  QB_METHOD(put_IsZoomControlEnabled, BOOL);
  QB_UNUSED(19, 21);
  QB_METHOD(put_UserAgent, LPCWSTR);
  QB_UNUSED(23, 27);
  QB_METHOD(put_IsGeneralAutofillEnabled, BOOL);
  QB_UNUSED(29, 29);
  QB_METHOD(put_IsPinchZoomEnabled, BOOL);
  QB_UNUSED(31, 31);
  QB_METHOD(put_IsSwipeNavigationEnabled, BOOL);
  QB_UNUSED(33, 37);
  // Slot 38, the highest Settings slot declared.
  QB_METHOD(put_IsNonClientRegionSupportEnabled, BOOL);
};

struct WebResourceRequestedArgsVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Request, WebResourceRequest** out);
  QB_UNUSED(4, 4);
  // put_Response is slot 5 and GetDeferral is slot 6.
  QB_METHOD(put_Response, WebResourceResponse*);
  QB_METHOD(GetDeferral, Deferral** out);
  QB_UNUSED(7, 7);
};

struct WebResourceRequestVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Uri, LPWSTR*);
  QB_UNUSED(4, 4);
  QB_METHOD(get_Method, LPWSTR*);
  QB_UNUSED(6, 6);
  QB_METHOD(get_Content, IStream** out);
  QB_UNUSED(8, 8);
  QB_METHOD(get_Headers, RequestHeaders** out);
};

struct RequestHeadersVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 7);
  QB_METHOD(GetIterator, HeaderIterator** out);
};

struct HeaderIteratorVtbl {
  UnknownSlots unknown;
  // Slots 3, 4 and 5, with no gaps.
  QB_METHOD(GetCurrentHeader, LPWSTR* name, LPWSTR* value);
  QB_METHOD(get_HasCurrentHeader, BOOL*);
  QB_METHOD(MoveNext, BOOL*);
};

struct DeferralVtbl {
  UnknownSlots unknown;
  QB_METHOD(Complete);
};

struct WebMessageArgsVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Source, LPWSTR*);
  QB_UNUSED(4, 4);
  // Slot 5, after one skipped slot.
  QB_METHOD(TryGetWebMessageAsString, LPWSTR*);
};

struct ProcessFailedArgsVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_ProcessFailedKind, int*);
};

struct FrameCreatedArgsVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Frame, Frame** out);
};

// Frame … Frame7.
struct FrameVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 7);
  // add_Destroyed is at 8, ExecuteScript at 19, add_WebMessageReceived at 22 and add_FrameCreated
  // at 30, with slot 31 closing the table.
  QB_METHOD(add_Destroyed, Unknown* handler, EventToken* out);
  QB_UNUSED(9, 18);
  QB_METHOD(ExecuteScript, LPCWSTR, Unknown* handler);
  QB_UNUSED(20, 21);
  QB_METHOD(add_WebMessageReceived, Unknown* handler, EventToken* out);
  QB_UNUSED(23, 29);
  QB_METHOD(add_FrameCreated, Unknown* handler, EventToken* out);
  QB_UNUSED(31, 31);
};

struct MoveFocusRequestedArgsVtbl {
  UnknownSlots unknown;
  QB_METHOD(get_Reason, int*);
  QB_UNUSED(4, 4);
  QB_METHOD(put_Handled, BOOL);
};

struct DownloadStartingArgsVtbl {
  UnknownSlots unknown;
  QB_UNUSED(3, 8);
  // Slot 9 between skipped runs; slot 10 ends the table.
  QB_METHOD(put_Handled, BOOL);
  QB_UNUSED(10, 10);
};

// The objects we implement ourselves. Each options interface stands on IUnknown
// alone, so the options object carries one table per interface.
struct EnvironmentOptionsVtbl {
  // Filled in on this side, so every slot is a real method: eight getters and setters in slots 3
  // to 10, with no padding.
  UnknownSlots unknown;
  QB_METHOD(get_AdditionalBrowserArguments, LPWSTR*);
  QB_METHOD(put_AdditionalBrowserArguments, LPCWSTR);
  QB_METHOD(get_Language, LPWSTR*);
  QB_METHOD(put_Language, LPCWSTR);
  QB_METHOD(get_TargetCompatibleBrowserVersion, LPWSTR*);
  QB_METHOD(put_TargetCompatibleBrowserVersion, LPCWSTR);
  QB_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL*);
  QB_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL);
};
struct EnvironmentOptions6Vtbl {
  UnknownSlots unknown;
  // Slots 3 and 4 of a table that stands on IUnknown alone.
  QB_METHOD(get_AreBrowserExtensionsEnabled, BOOL*);
  QB_METHOD(put_AreBrowserExtensionsEnabled, BOOL);
};
struct EnvironmentOptions8Vtbl {
  UnknownSlots unknown;
  QB_METHOD(get_ScrollBarStyle, int*);
  QB_METHOD(put_ScrollBarStyle, int);
};
// Completion and event handlers: one method after IUnknown's.
template <class A, class B>
struct HandlerVtbl {
  UnknownSlots unknown;
  // Slot 3. A and B are the handler's two arguments, fixed for each handler by the template.
  HRESULT(STDMETHODCALLTYPE* Invoke)(void*, A, B);
};

#undef QB_METHOD
#undef QB_UNUSED

// The interfaces, each with the identifier we ask for it by.
#define QB_INTERFACE(name, family, text)                 \
  struct name : Object<family##Vtbl> {                   \
    static constexpr GUID iid = qb::webview2::iid(text); \
  }
// Written out in full because its identifier is the constant above rather than a text.
struct Unknown : Object<UnknownVtbl> {
  static constexpr GUID iid = kIidUnknown;
};
// The macro spells qb::webview2::iid in full because, inside the struct, the unqualified name
// would find the static member being declared instead of the function.
QB_INTERFACE(Environment, Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
// A derived interface of the same family: it has the same table type but its own identifier.
QB_INTERFACE(Environment10, Environment, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0");
QB_INTERFACE(ControllerOptions, ControllerOptions, "12aae616-8ccb-44ec-bcb3-eb1831881635");
QB_INTERFACE(ControllerOptions3, ControllerOptions, "b32b191a-8998-57ca-b7cb-e04617e4ce4a");
QB_INTERFACE(Controller, Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
QB_INTERFACE(Controller2, Controller, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
QB_INTERFACE(Controller4, Controller, "97d418d5-a426-4e49-a151-e1a10f327d9e");
QB_INTERFACE(WebView, WebView, "76eceacb-0462-4d94-ac83-423a6793775e");
QB_INTERFACE(WebView4, WebView, "20d02d59-6df2-42dc-bd06-f98a694b1302");
QB_INTERFACE(WebView13, WebView, "f75f09a8-667e-4983-88d6-c8773f315e84");
QB_INTERFACE(WebView22, WebView, "db75dfc7-a857-4632-a398-6969dde26c0a");
QB_INTERFACE(Profile, Profile, "79110ad3-cd5d-4373-8bc3-c60658f17a5f");
QB_INTERFACE(Settings, Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
QB_INTERFACE(Settings2, Settings, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
QB_INTERFACE(Settings4, Settings, "cb56846c-4168-4d53-b04f-03b6d6796ff2");
QB_INTERFACE(Settings5, Settings, "183e7052-1d03-43a0-ab99-98e043b66b39");
QB_INTERFACE(Settings6, Settings, "11cb3acd-9bc8-43b8-83bf-f40753714f87");
QB_INTERFACE(Settings9, Settings, "0528a73b-e92d-49f4-927a-e547dddaa37d");
QB_INTERFACE(WebResourceRequestedArgs, WebResourceRequestedArgs,
             "453e667f-12c7-49d4-be6d-ddbe7956f57a");
QB_INTERFACE(WebResourceRequest, WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5");
// Only IUnknown's slots are used on a response, so it takes the bare table.
struct WebResourceResponse : Object<UnknownVtbl> {
  static constexpr GUID iid = qb::webview2::iid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
};
QB_INTERFACE(RequestHeaders, RequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60");
QB_INTERFACE(HeaderIterator, HeaderIterator, "0702fc30-f43b-47bb-ab52-a42cb552ad9f");
QB_INTERFACE(Deferral, Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
QB_INTERFACE(WebMessageArgs, WebMessageArgs, "0f99a40c-e962-4207-9e92-e3d542eff849");
QB_INTERFACE(DownloadStartingArgs, DownloadStartingArgs, "e99bbe21-43e9-4544-a732-282764eafa60");
QB_INTERFACE(ProcessFailedArgs, ProcessFailedArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
QB_INTERFACE(FrameCreatedArgs, FrameCreatedArgs, "4d6e7b5e-9baa-11eb-a8b3-0242ac130003");
QB_INTERFACE(Frame, Frame, "f1131a5e-9ba9-11eb-a8b3-0242ac130003");
QB_INTERFACE(Frame2, Frame, "7a6a5834-d185-4dbf-b63f-4a9bc43107d4");
QB_INTERFACE(Frame7, Frame, "3598cfa2-d85d-5a9f-9228-4dde1f59ec64");
QB_INTERFACE(MoveFocusRequestedArgs, MoveFocusRequestedArgs,
             "2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d");
QB_INTERFACE(EnvironmentOptions, EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
QB_INTERFACE(EnvironmentOptions6, EnvironmentOptions6, "57d29cc3-c84f-42a0-b0e2-effbd5e179de");
QB_INTERFACE(EnvironmentOptions8, EnvironmentOptions8, "7c7ecf51-e918-5caf-853c-e9a2bcc27775");
#undef QB_INTERFACE

// The identifiers of the handlers we implement.
inline constexpr GUID kEnvironmentCompleted = iid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
// These are compile-time GUIDs, so same_iid can compare them in constant expressions as well as at
// run time.
inline constexpr GUID kControllerCompleted = iid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
inline constexpr GUID kAddScriptCompleted = iid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
inline constexpr GUID kExecuteScriptCompleted = iid("49511172-cc67-4bca-9923-137112f4c4cc");
inline constexpr GUID kWebResourceRequested = iid("ab00b74c-15f1-4646-80e8-e76341d25d71");
inline constexpr GUID kWebMessageReceived = iid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
inline constexpr GUID kNavigationStarting = iid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
inline constexpr GUID kWindowCloseRequested = iid("5c19e9e0-092f-486b-affa-ca8231913039");
inline constexpr GUID kDownloadStarting = iid("efedc989-c396-41ca-83f7-07f845a55724");
inline constexpr GUID kFullScreenChanged = iid("e45d98b1-afef-45be-8baf-6c7728867f73");
inline constexpr GUID kFocusChanged = iid("05ea24bd-6452-4926-9014-4b82b498135d");
inline constexpr GUID kMoveFocusRequested = iid("69035451-6dc7-4cb8-9bce-b2bd70ad289f");
inline constexpr GUID kProcessFailed = iid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
inline constexpr GUID kFrameCreated = iid("38059770-9baa-11eb-a8b3-0242ac130003");
inline constexpr GUID kChildFrameCreated = iid("569e40e7-46b7-563d-83ae-1073155664d7");
inline constexpr GUID kFrameWebMessageReceived = iid("e371e005-6d1d-4517-934b-a8f1629c62a5");
inline constexpr GUID kFrameDestroyed = iid("59dd7b4c-9baa-11eb-a8b3-0242ac130003");

// Calls one slot: call(webview, &WebViewVtbl::Navigate, L"…").
template <class I, class F, class... A>
HRESULT call(I* self, F I::Vtbl::*method, A... args) {
  // F must be a member pointer into I::Vtbl, so a slot from another family fails to compile. self
  // is passed as the hidden first argument.
  return (self->vtbl->*method)(self, args...);
}

}  // namespace qb::webview2
