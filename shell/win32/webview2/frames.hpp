#pragma once
// The iframes of one webview whose messages reach the shell (same-site or not). The
// engine reports each as it is made, and a frame's messages come through the frame's
// own object, not the webview's: each frame gets a number of its own, which its
// messages carry in their frame token and its replies are sent back by. A frame that
// goes is forgotten, with the replies still on their way to it; frames inside frames
// are followed where the runtime reports them.
#include <functional>
#include <map>

#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

class Frames {
 public:
  // Finds the set again from inside a frame's own events, which may come after
  // the webview or its engine has gone: the webview's set while it still has the
  // engine the frame was made in, else nothing.
  using Lookup = std::function<Frames*()>;
  // A message from the frame with number `frame`.
  using OnMessage = std::function<void(WebMessageArgs* message, unsigned frame)>;

  // A frame the engine made (FrameCreated of the webview or of a frame): numbered
  // and followed. A runtime without frame messages leaves nothing to follow.
  void add(FrameCreatedArgs* args, const Lookup& lookup, const OnMessage& on_message);

  // The frame with that number; nothing for one that has gone (or a number never
  // given: they start at 1, and 0 is the top-level document's).
  [[nodiscard]] const ComPtr<Frame2>* find(unsigned number) const;

  // The page's renderer or the whole engine ended, and every frame with it.
  void clear() { frames_.clear(); }

 private:
  std::map<unsigned, ComPtr<Frame2>> frames_;
  unsigned next_ = 1;
};

}  // namespace qb::webview2
