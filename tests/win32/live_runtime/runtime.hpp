#pragma once
// A WebView2 runtime for the tests, built on Debian's Chromium: the library the
// program's loader finds where the runtime is installed, with the runtime's
// creating export, that serves the interfaces the program uses on top of a real
// browser reached over its DevTools WebSocket on 127.0.0.1.
//
// The browser's process belongs to the test harness: environment creation asks the
// harness's broker (QB_LIVE_BROKER, a port on 127.0.0.1) for a browser on the
// environment's user data folder (mapped to the Unix path), with its additional
// arguments and language, and learns its DevTools port. A Wine program gets no
// usable handle on a Linux process it starts; the harness can also kill the
// browser or a renderer when a test asks.
//
// Where WebView2's documented behaviour and Chromium's differ, this follows
// WebView2's:
// - every completion and event reaches the program through its UI thread's message
//   queue, never inside the call that caused it;
// - scripts added for document creation run in every frame, cross-site ones
//   included, before the page's own, after the message port of `chrome.webview`;
// - window.close() in the top document raises WindowCloseRequested and closes
//   nothing by itself;
// - a request the WebResourceRequested handlers leave without a response goes on
//   to the network; one they take a deferral for waits for its Complete, for ever
//   if the deferral is let go of without it;
// - downloads are saved silently in the user's Downloads folder under the name the
//   site suggests;
// - a browser that ends is a process failure of kind BROWSER_PROCESS_EXITED for
//   every webview; its objects refuse calls from then on.
// What it does not carry out: it never raises NavigationStarting,
// ContainsFullScreenElementChanged, GotFocus, LostFocus or MoveFocusRequested (their
// handlers are kept); put_Bounds sizes the browser's own window; visibility, focus,
// the parent's moves, the controller options and the settings Chromium has no switch
// for (status bar, developer tools, context menus, zoom keys, autofill, pinch, swipe,
// non-client regions) are taken as set. A DevTools message past Chromium's WebSocket
// send buffer (a paused request with a body of about 100 MB) never arrives.
// What it cannot show: the runtime's own window hosting (the browser draws in a
// headless window of its own, not in the program's container), its loader and its
// process model.
//
// QB_LIVE_LOG names a file for a line per DevTools message; QB_LIVE_RECORD a folder
// for the messages in the Linux engine's pipe form (devtools.cpp).
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/chromium/sessions.hpp"
#include "tests/win32/live_runtime/com_base.hpp"
#include "tests/win32/live_runtime/devtools.hpp"

namespace qb::live {

struct View;

// One browser: the DevTools connection and what it knows of the targets.
struct Browser {
  DevTools devtools;
  shell::chromium::Sessions sessions;
  std::vector<View*> views;  // made in this browser and not closed
  std::string downloads;     // Unix path of the user's Downloads folder
  bool gone = false;
  // Pages that attached while a controller's page was being made and before the
  // browser said which one is its: held paused until then.
  std::map<std::string, json> held_pages;  // by target id: the attach event's params

  void claim_page(View& v, const json& params);

  void on_event(const std::string& method, const json& params, const std::string& session);
  void on_closed();
  View* view_of_session(const std::string& session);
  void set_up_target(View& v, const std::string& session, const std::string& type);
};

// A line in the file QB_LIVE_LOG names, when it names one: what the runtime did.
void trace(const std::string& line);

// The user's folder as a Unix path (Wine's kernel32 maps it); empty when unknown.
std::string unix_path(const std::wstring& windows_path);

// The environment's object, and the controller it makes on `browser`.
wv::Environment* make_environment(std::shared_ptr<Browser> browser);
void create_controller(std::shared_ptr<Browser> browser, HWND parent, wv::Unknown* handler);
// The response object of CreateWebResourceResponse.
HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      wv::WebResourceResponse** out);

// The page script that gives every document `window.chrome.webview`.
std::string message_port_script();
inline constexpr const char* kBinding = "__qbLiveChannel";

}  // namespace qb::live
