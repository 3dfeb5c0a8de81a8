/*
 * Numbers each iframe the engine reports and attaches up to three handlers to its object. Its
 * messages go to on_message with the frame's number, its Destroyed event drops it from the map,
 * and where the runtime has Frame7 its own child frames are added the same way. Every handler
 * reaches the set only through `current`, which asks lookup for the live set and checks that the
 * number is still mapped. An event that arrives after the frame, the view or the engine has gone
 * therefore does nothing.
 */
#include "shell/win32/webview2/frames.hpp"

namespace qb::webview2 {

void Frames::add(FrameCreatedArgs* raw, const Lookup& lookup, const OnMessage& on_message) {
  auto args = ComPtr<FrameCreatedArgs>::retain(raw);
  ComPtr<Frame> frame;
  if (FAILED(args.call(&FrameCreatedArgsVtbl::get_Frame, frame.put())) || !frame) return;
  auto frame2 = frame.query<Frame2>();
  if (!frame2) return;  // a runtime without frame messages: nothing to route
  // The number is used up here, so a frame whose message handler cannot be attached still takes
  // one: with next_ at 1, that frame takes 1 and the next frame gets 2.
  const unsigned id = next_++;
  // This frame of this engine, still known.
  auto current = [lookup, id]() -> Frames* {
    Frames* frames = lookup();
    return frames && frames->frames_.contains(id) ? frames : nullptr;
  };
  EventToken token{};
  // Only a failure to attach the message handler abandons the frame; failures of the Destroyed and
  // child-frame handlers are ignored.
  if (FAILED(frame2.call(&FrameVtbl::add_WebMessageReceived,
                         Handler<Frame*, WebMessageArgs*>::make(
                             kFrameWebMessageReceived,
                             [current, on_message, id](Frame*, WebMessageArgs* message) {
                               if (current()) on_message(message, id);
                               return S_OK;
                             })
                             .get(),
                         &token)))
    return;
  (void)frame.call(&FrameVtbl::add_Destroyed,
                   Handler<Frame*, Unknown*>::make(kFrameDestroyed,
                                                   [current, id](Frame*, Unknown*) {
                                                     if (Frames* frames = current())
                                                       frames->frames_.erase(id);
                                                     return S_OK;
                                                   })
                       .get(),
                   &token);
  if (auto frame7 = frame.query<Frame7>()) {
    (void)frame7.call(&FrameVtbl::add_FrameCreated,
                      Handler<Frame*, FrameCreatedArgs*>::make(
                          kChildFrameCreated,
                          [current, lookup, on_message](Frame*, FrameCreatedArgs* child) {
                            if (Frames* frames = current()) frames->add(child, lookup, on_message);
                            return S_OK;
                          })
                          .get(),
                      &token);
  }
  // Stored last: until this line current() finds no entry for id, so any handler that fires before
  // it does nothing.
  frames_.emplace(id, std::move(frame2));
}

// The pointer points into the map and stays valid only until that frame is destroyed or clear()
// runs.
const ComPtr<Frame2>* Frames::find(unsigned number) const {
  auto it = frames_.find(number);
  return it == frames_.end() ? nullptr : &it->second;
}

}  // namespace qb::webview2
