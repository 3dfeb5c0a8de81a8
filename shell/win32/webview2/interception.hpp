#pragma once
// Requests the engine hands to the shell (WebResourceRequested) and the responses
// that answer them. Conversions between the engine's objects and ours; which
// handler takes a request is shell/custom_protocols, the request's life (deferral,
// answer once) the engine's (webview2_backend.cpp).
#include <windows.h>
// After windows.h:
#include <objidl.h>

#include "base/http.hpp"
#include "shell/custom_protocols.hpp"
#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

// The request as the page made it: method, URL, headers in order, the whole body.
// A request the engine gives no content stream has an empty body; `without_content`,
// when given, is set then.
http::Request request_from(const ComPtr<WebResourceRequest>& request,
                           bool* without_content = nullptr);

// Reads a request's body to its end; nothing for no stream.
Bytes read_all(IStream* stream);

// A stream of exactly the first `size` bytes of `memory`, which it takes over (freed
// with the stream, or here when none can be made). A stream on a memory block takes
// its size from the block, and the system may have made the block larger than asked.
HRESULT stream_on(HGLOBAL memory, std::size_t size, IStream** out);

// Makes the engine's response object for `response` and sets it on the request;
// the first failure.
HRESULT hand_over(const ComPtr<Environment>& environment,
                  const ComPtr<WebResourceRequestedArgs>& args,
                  const shell::EngineResponse& response);

// What a request gets when its own answer cannot be handed over. A request the
// engine is let go of without a response goes on to the network: for the shell's
// hosts that is loopback port 80, with the page's headers, the invoke key among them.
shell::EngineResponse fallback_failure();

// Sets the answer, or else the fallback failure; true when one of them was taken.
// Where even that fails the request must stay unanswered: it is never released.
[[nodiscard]] bool answer_or_fail_closed(const ComPtr<Environment>& environment,
                                         const ComPtr<WebResourceRequestedArgs>& args,
                                         const shell::EngineResponse& response);

}  // namespace qb::webview2
