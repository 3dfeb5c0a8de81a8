#pragma once
// The token an engine hands over with a web message to name the document it came
// from, and takes back to evaluate the reply there. Each engine the program starts
// (each browser process) is one generation, and the token carries it: a reply that
// arrives after the engine was started again reaches no document of the new one.
// The frame part is the engine's own name for the frame.
//
// The bridge carries the token as text between a message and its reply; the text
// is made and read only here, so a text no engine made is no token at all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell {

class FrameToken {
 public:
  // The shell's own token: the top-level document of whichever engine runs.
  FrameToken() = default;
  // The document `frame` of the engine of `generation`; an empty frame is its
  // top-level document.
  FrameToken(std::uint64_t generation, std::string frame)
      : generation_(generation), frame_(std::move(frame)) {}
  // For an engine that numbers its frames from 1; 0 is the top-level document.
  [[nodiscard]] static FrameToken numbered(std::uint64_t generation, unsigned frame);

  // "generation:frame", empty for the shell's own token.
  [[nodiscard]] std::string text() const;
  // The token a text of text() names; nothing for a text no engine made.
  [[nodiscard]] static std::optional<FrameToken> parse(std::string_view text);

  // Whether the token names a document of the engine of `generation` (the shell's
  // own names one of every engine).
  [[nodiscard]] bool of_generation(std::uint64_t generation) const {
    return !generation_ || *generation_ == generation;
  }
  [[nodiscard]] bool top_level() const { return frame_.empty(); }
  // The engine's name for the frame; empty for the top-level document.
  [[nodiscard]] const std::string& frame() const { return frame_; }
  // The frame's number, for an engine that numbers them: nothing for the top-level
  // document or a frame part that numbered() did not make (never frame 0).
  [[nodiscard]] std::optional<unsigned> number() const;

  friend bool operator==(const FrameToken&, const FrameToken&) = default;

 private:
  std::optional<std::uint64_t> generation_;
  std::string frame_;
};

}  // namespace qb::shell
