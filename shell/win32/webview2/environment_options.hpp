#pragma once
// The environment options object we hand to the runtime, which reads it through
// its tables: the base options, extensions (options 6) and the scroll-bar style
// (options 8). Every other options interface is refused, so the runtime keeps its
// own defaults for them.
#include <string>

#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

struct EnvironmentOptionValues {
  std::wstring browser_arguments;
  std::wstring language;  // empty: none given
  std::wstring target_version;
  bool browser_extensions = false;
  int scroll_bar_style = kScrollBarDefault;
};

// A new options object holding `values`; the runtime may change them through the
// put_ methods, as it may for any options object.
ComPtr<Unknown> make_environment_options(EnvironmentOptionValues values);

}  // namespace qb::webview2
