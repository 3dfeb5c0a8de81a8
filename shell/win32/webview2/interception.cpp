/*
 * Converts between the engine's web-resource objects and the shell's http types. request_from
 * copies the URI, the method, the headers in order and the body, which read_all drains. hand_over
 * copies a response body into a movable global block, wraps it with stream_on, makes the engine's
 * response object and sets it on the request. answer_or_fail_closed tries the real response, then
 * the 500 from fallback_failure, and logs each failure to stderr.
 */
#include "shell/win32/webview2/interception.hpp"

#include <cstdio>
#include <cstring>

#include "shell/win32/strings.hpp"

namespace qb::webview2 {

using shell::win32::narrow;
using shell::win32::widen;

namespace {

void log(const char* what, const std::string& why) {
  std::fprintf(stderr, "quillbrook: %s: %s\n", what, why.c_str());
  std::fflush(stderr);
}

}  // namespace

http::Request request_from(const ComPtr<WebResourceRequest>& request, bool* without_content) {
  http::Request r;
  // Failures to read the URI or the method are not checked here.
  TaskString uri, method;
  (void)request.call(&WebResourceRequestVtbl::get_Uri, uri.put());
  (void)request.call(&WebResourceRequestVtbl::get_Method, method.put());
  r.uri = narrow(uri.get());
  r.method = narrow(method.get());
  ComPtr<RequestHeaders> headers;
  ComPtr<HeaderIterator> it;
  if (SUCCEEDED(request.call(&WebResourceRequestVtbl::get_Headers, headers.put())) && headers &&
      SUCCEEDED(headers.call(&RequestHeadersVtbl::GetIterator, it.put())) && it) {
    BOOL more = FALSE;
    // The loop ends when there is no current header or a step fails; a header that cannot be read
    // is skipped without ending the loop.
    while (SUCCEEDED(it.call(&HeaderIteratorVtbl::get_HasCurrentHeader, &more)) && more) {
      TaskString name, value;
      if (SUCCEEDED(it.call(&HeaderIteratorVtbl::GetCurrentHeader, name.put(), value.put())))
        r.headers.append(narrow(name.get()), narrow(value.get()));
      if (FAILED(it.call(&HeaderIteratorVtbl::MoveNext, &more))) break;
    }
  }
  IStream* content = nullptr;
  // The stream is a raw pointer, so its reference is released by hand once read_all has drained
  // it.
  if (SUCCEEDED(request.call(&WebResourceRequestVtbl::get_Content, &content)) && content) {
    r.body = read_all(content);
    content->Release();
  } else if (without_content) {
    *without_content = true;
  }
  return r;
}

Bytes read_all(IStream* stream) {
  Bytes out;
  if (stream == nullptr) return out;
  std::uint8_t chunk[16384];
  for (;;) {
    ULONG got = 0;
    // Bytes are appended before the status is checked, so the final partial chunk that comes with
    // S_FALSE is kept.
    const HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
    out.insert(out.end(), chunk, chunk + got);
    if (FAILED(hr) || hr == S_FALSE || got == 0) break;
  }
  return out;
}

HRESULT stream_on(HGLOBAL memory, std::size_t size, IStream** out) {
  *out = nullptr;
  IStream* stream = nullptr;
  // TRUE makes the stream free the block on its last release; when creation fails the block is
  // freed here, so the caller never frees it after this call.
  HRESULT hr = CreateStreamOnHGlobal(memory, TRUE, &stream);
  if (FAILED(hr)) {
    GlobalFree(memory);
    return hr;
  }
  // The stream's size is the block's as GlobalSize reports it; cut to the bytes.
  ULARGE_INTEGER exact{};
  exact.QuadPart = size;
  // Asking GlobalAlloc for 10 bytes may give a block that GlobalSize reports as 16; SetSize(10)
  // cuts the stream back to the 10 real bytes.
  if (hr = stream->SetSize(exact); FAILED(hr)) {
    stream->Release();
    return hr;
  }
  *out = stream;
  return S_OK;
}

HRESULT hand_over(const ComPtr<Environment>& environment,
                  const ComPtr<WebResourceRequestedArgs>& args,
                  const shell::EngineResponse& response) {
  ComPtr<WebResourceResponse> made;
  IStream* stream = nullptr;
  HRESULT hr = S_OK;
  // An empty body makes no stream, and a null stream goes to CreateWebResourceResponse.
  if (!response.body.empty()) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, response.body.size());
    void* bytes = memory ? GlobalLock(memory) : nullptr;
    if (bytes) {
      std::memcpy(bytes, response.body.data(), response.body.size());
      GlobalUnlock(memory);
      hr = stream_on(memory, response.body.size(), &stream);
    } else {
      if (memory) GlobalFree(memory);
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr))
    hr = environment.call(&EnvironmentVtbl::CreateWebResourceResponse, stream, int{response.status},
                          widen(response.reason).c_str(), widen(response.header_text()).c_str(),
                          made.put());
  // Released on both paths, since stream_on handed over one reference.
  if (stream) stream->Release();
  if (SUCCEEDED(hr)) hr = args.call(&WebResourceRequestedArgsVtbl::put_Response, made.get());
  return hr;
}

shell::EngineResponse fallback_failure() {
  shell::EngineResponse response;
  response.status = 500;
  response.reason = "Internal Server Error";
  response.headers.push_back({"Content-Type", "text/plain"});
  return response;
}

bool answer_or_fail_closed(const ComPtr<Environment>& environment,
                           const ComPtr<WebResourceRequestedArgs>& args,
                           const shell::EngineResponse& response) {
  HRESULT hr = hand_over(environment, args, response);
  if (SUCCEEDED(hr)) return true;
  log("a response could not be handed to the browser engine", error_text(hr));
  // The fallback has no body, so this second try allocates no memory block.
  hr = hand_over(environment, args, fallback_failure());
  if (SUCCEEDED(hr)) return true;
  log("not even a failure could be handed over; the request stays unanswered", error_text(hr));
  // False leaves the request without any response set.
  return false;
}

}  // namespace qb::webview2
