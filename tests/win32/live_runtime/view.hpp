#pragma once
// One controller's webview: its page target, the scripts and filters it was
// given, the program's handlers of its events and the frames it has told the
// program about.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/live_runtime/runtime.hpp"

namespace qb::live {

struct FrameObj;
struct WebViewObj;

// An object of a browser that has ended refuses calls, as the runtime's do.
inline constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139FL);

struct View {
  std::shared_ptr<Browser> browser;
  std::weak_ptr<View> self;
  std::string label;
  HWND parent = nullptr;
  std::string target_id;  // also the id of its top frame
  std::string session;    // the page's session, once attached
  bool closed = false;
  bool creating = false;              // its page target is being made
  std::function<void()> on_attached;  // the rest of its creation, once attached
  bool script_disabled = false;
  std::string user_agent;
  std::vector<std::string> scripts;   // added for document creation, in order
  std::vector<std::string> patterns;  // request filters
  HandlerList on_navigation_starting, on_request, on_message, on_close, on_full_screen,
      on_frame_created, on_download, on_process_failed, on_got_focus, on_lost_focus, on_move_focus;
  std::map<std::string, wv::ComPtr<wv::Frame>> frames;  // by frame id, while not destroyed
  WebViewObj* webview = nullptr;                        // while the program holds it
  wv::Unknown* webview_unknown();                       // the sender of its events

  [[nodiscard]] bool usable() const { return !closed && !browser->gone; }
  // The sessions serving this view that run documents.
  std::vector<std::string> page_sessions();
  void send_all_pages(const std::string& method, const json& params);
  json fetch_patterns() const;

  void on_paused(const std::string& session, const json& params);
  void on_binding(const std::string& session, const json& params);
  void on_frame_attached(const json& params);
  void on_frame_detached(const json& params);
  void process_failed(int kind);
  void download_starting();
};

// The objects the program is given for a view.
wv::Controller* make_controller(std::shared_ptr<View> view);
// Frame objects and the events about them.
wv::ComPtr<wv::Frame> make_frame(std::shared_ptr<View> view, const std::string& id);
void fire_frame_created(View& v, const std::string& parent, const wv::ComPtr<wv::Frame>& frame);
void frame_destroyed(const wv::ComPtr<wv::Frame>& frame);
void frame_message(const wv::ComPtr<wv::Frame>& frame, wv::Unknown* args);
// Event argument objects.
wv::Unknown* make_message_args(const std::string& source, const std::string& json_text);
wv::Unknown* make_kind_args(int kind);
wv::Unknown* make_download_args();
wv::Unknown* make_plain_args(const GUID& iid);
// ExecuteScript in a document: the page's top one (`frame` empty) or a frame's.
HRESULT execute_script(const std::shared_ptr<View>& v, const std::string& frame, LPCWSTR script,
                       wv::Unknown* handler);

}  // namespace qb::live
