// WebResourceRequested through the browser's request interception: each paused
// request becomes the event's arguments; the response the handlers set, at once or
// through a deferral, is the request's answer, and a request left without one goes
// on to the network.
#include "base/http.hpp"
#include "shell/chromium/base64.hpp"
#include "shell/chromium/interception.hpp"
#include "tests/win32/live_runtime/view.hpp"

namespace qb::live {

namespace {

// Answers each request the browser pauses through its Fetch domain with whatever the
// WebResourceRequested handlers decide. View::on_paused wraps the paused request in an ArgsObj,
// whose RequestData is shared with every request, header and iterator object it hands out, and
// fires the event. Without a deferral the answer goes out right after the handlers return;
// otherwise a DeferralObj holds the arguments until Complete. ArgsObj::finish answers at most
// once: with Fetch.continueRequest when no response is set, or else with Fetch.fulfillRequest
// built from the ResponseObj that make_response made, its header text split into pairs and its
// stream read and base64-encoded.
struct ResponseObj : Com<ResponseObj, wv::UnknownVtbl> {
  // Holds its own reference, taken in make_response and dropped in the destructor.
  IStream* content = nullptr;
  int status = 200;
  std::string reason, headers;
  ~ResponseObj() {
    if (content) content->Release();
  }
  static const wv::UnknownVtbl* table() {
    static const auto kTable = [] {
      // Three IUnknown entries followed by seven more, so a call through any other method of the
      // response lands in not_implemented.
      struct Slots {
        wv::UnknownVtbl base;
        void* rest[7];
      } s;
      auto* all = reinterpret_cast<void**>(&s);
      // Every slot starts as not_implemented, and the IUnknown ones are then put back.
      for (size_t i = 0; i < sizeof s / sizeof(void*); ++i)
        all[i] = reinterpret_cast<void*>(&not_implemented);
      s.base.unknown = {query, add_ref, release};
      return s;
    }();
    return &kTable.base;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"aafcc94f-fa27-48fd-97df-830ef75aaec9"});
    return i;
  }
  // The body, read from where the stream stands.
  Bytes body() const {
    // Reads 64 KiB at a time until a failure, S_FALSE or an empty read, keeping the bytes of that
    // last read too; a stream already at its end gives an empty body, and finish reads it only
    // once.
    Bytes out;
    if (!content) return out;
    char chunk[65536];
    for (;;) {
      ULONG got = 0;
      const HRESULT hr = content->Read(chunk, sizeof chunk, &got);
      out.insert(out.end(), chunk, chunk + got);
      if (FAILED(hr) || hr == S_FALSE || got == 0) break;
    }
    return out;
  }
};

// Shared by the arguments and by every request, header and iterator object made from them, so
// those stay valid after the arguments are released.
struct RequestData {
  http::Request request;
};

struct IteratorObj : Com<IteratorObj, wv::HeaderIteratorVtbl> {
  std::shared_ptr<RequestData> data;
  // Index of the current header; equal to the header count once the iterator has run past the end.
  size_t at = 0;
  static const wv::HeaderIteratorVtbl* table() {
    static const wv::HeaderIteratorVtbl kTable = [] {
      auto v = make_table();
      v.GetCurrentHeader = [](void* p, LPWSTR* name, LPWSTR* value) -> HRESULT {
        const auto& h = self(p)->data->request.headers;
        // Past the end there is no current header to give.
        if (self(p)->at >= h.size()) return E_FAIL;
        *name = task_string(widen(h[self(p)->at].name));
        *value = task_string(widen(h[self(p)->at].value));
        return S_OK;
      };
      v.get_HasCurrentHeader = [](void* p, BOOL* out) -> HRESULT {
        *out = self(p)->at < self(p)->data->request.headers.size() ? TRUE : FALSE;
        return S_OK;
      };
      v.MoveNext = [](void* p, BOOL* out) -> HRESULT {
        auto* it = self(p);
        // Never moves past the count: with two headers MoveNext gives TRUE at 1, then FALSE at 2,
        // and FALSE again at 2 on later calls.
        if (it->at < it->data->request.headers.size()) ++it->at;
        *out = it->at < it->data->request.headers.size() ? TRUE : FALSE;
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"0702fc30-f43b-47bb-ab52-a42cb552ad9f"});
    return i;
  }
};

struct HeadersObj : Com<HeadersObj, wv::RequestHeadersVtbl> {
  std::shared_ptr<RequestData> data;
  static const wv::RequestHeadersVtbl* table() {
    static const wv::RequestHeadersVtbl kTable = [] {
      auto v = make_table();
      auto** slots = reinterpret_cast<void**>(&v);
      // GetHeader, Contains.
      slots[3] = reinterpret_cast<void*>(+[](void* p, LPCWSTR name, LPWSTR* out) -> HRESULT {
        const std::string* value = self(p)->data->request.headers.find(narrow(name));
        *out = nullptr;
        // A missing header leaves the output null.
        if (value == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *out = task_string(widen(*value));
        return S_OK;
      });
      slots[5] = reinterpret_cast<void*>(+[](void* p, LPCWSTR name, BOOL* out) -> HRESULT {
        *out = self(p)->data->request.headers.contains(narrow(name)) ? TRUE : FALSE;
        return S_OK;
      });
      v.GetIterator = [](void* p, wv::HeaderIterator** out) -> HRESULT {
        // Each call starts a fresh iterator at the first header.
        auto* it = new IteratorObj;
        it->data = self(p)->data;
        *out = it->as<wv::HeaderIterator>();
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"e86cac0e-5523-465c-b536-8fb9fc8c8c60"});
    return i;
  }
};

struct RequestObj : Com<RequestObj, wv::WebResourceRequestVtbl> {
  std::shared_ptr<RequestData> data;
  static const wv::WebResourceRequestVtbl* table() {
    static const wv::WebResourceRequestVtbl kTable = [] {
      auto v = make_table();
      v.get_Uri = [](void* p, LPWSTR* out) -> HRESULT {
        *out = task_string(widen(self(p)->data->request.uri));
        return S_OK;
      };
      v.get_Method = [](void* p, LPWSTR* out) -> HRESULT {
        *out = task_string(widen(self(p)->data->request.method));
        return S_OK;
      };
      // No body is no stream, as the runtime gives it.
      v.get_Content = [](void* p, IStream** out) -> HRESULT {
        *out = nullptr;
        const Bytes& body = self(p)->data->request.body;
        if (body.empty()) return S_OK;
        // Each call copies the body into new global memory; with TRUE the stream frees that memory
        // when it is released, and a failed allocation returns E_OUTOFMEMORY with no stream.
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, body.size());
        if (g == nullptr) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(g), body.data(), body.size());
        GlobalUnlock(g);
        return CreateStreamOnHGlobal(g, TRUE, out);
      };
      v.get_Headers = [](void* p, wv::RequestHeaders** out) -> HRESULT {
        // Shares the request data, so headers read through it are the paused request's own.
        auto* h = new HeadersObj;
        h->data = self(p)->data;
        *out = h->as<wv::RequestHeaders>();
        return S_OK;
      };
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"97055cd4-512c-4264-8b5f-e3f446cea6a5"});
    return i;
  }
};

struct ArgsObj;

struct DeferralObj : Com<DeferralObj, wv::DeferralVtbl> {
  ArgsObj* args = nullptr;  // held
  ~DeferralObj();
  static const wv::DeferralVtbl* table();
  static const std::vector<GUID>& ids() {
    static const auto i = guids({"c10e7f7b-b585-46f0-a623-8befbf3e4ee0"});
    return i;
  }
};

struct ArgsObj : Com<ArgsObj, wv::WebResourceRequestedArgsVtbl> {
  std::shared_ptr<Browser> browser;
  std::string session, request_id, resource_type;
  std::shared_ptr<RequestData> data;
  // The response handlers set, with one reference held; null means the request goes on to the
  // network.
  ResponseObj* response = nullptr;  // held
  // deferred tells on_paused not to answer when the event returns; answered limits finish to one
  // answer and makes put_Response refuse afterwards.
  bool deferred = false, answered = false;

  // A deferred request let go of without Complete stays unanswered, as the program
  // means for a request it drops (the page's fetch never settles).
  ~ArgsObj() {
    if (response) ResponseObj::release(response);
  }
  void finish() {
    if (answered) return;
    answered = true;
    // Once the browser is gone nothing is sent, but the request still counts as answered.
    if (browser->gone) return;
    if (response == nullptr) {
      browser->devtools.send("Fetch.continueRequest", {{"requestId", request_id}}, session);
      return;
    }
    // The header text is split at line feeds with any trailing CR dropped; lines with no colon, or
    // one at the start, are skipped, and each value loses its leading blanks. Content-Type:
    // text/html, CRLF, then X-A:1 becomes the pairs Content-Type with text/html and X-A with 1.
    json headers = json::array();
    std::string_view text = response->headers;
    while (!text.empty()) {
      auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      headers.push_back(
          {{"name", std::string(line.substr(0, colon))}, {"value", std::string(value)}});
    }
    // The body is read from the response stream and base64-encoded, the form the Fetch domain
    // takes.
    json params = {{"requestId", request_id},
                   {"responseCode", response->status},
                   {"responseHeaders", headers},
                   {"body", shell::chromium::base64_encode(response->body())}};
    // Sent only when the handler gave a reason.
    if (!response->reason.empty()) params["responsePhrase"] = response->reason;
    browser->devtools.send("Fetch.fulfillRequest", std::move(params), session);
  }

  static const wv::WebResourceRequestedArgsVtbl* table() {
    static const wv::WebResourceRequestedArgsVtbl kTable = [] {
      auto v = make_table();
      v.get_Request = [](void* p, wv::WebResourceRequest** out) -> HRESULT {
        auto* r = new RequestObj;
        r->data = self(p)->data;
        *out = r->as<wv::WebResourceRequest>();
        return S_OK;
      };
      // get_Response: the one set so far, if any.
      reinterpret_cast<void**>(&v)[4] =
          reinterpret_cast<void*>(+[](void* p, wv::WebResourceResponse** out) -> HRESULT {
            *out = reinterpret_cast<wv::WebResourceResponse*>(self(p)->response);
            // The caller gets its own reference.
            if (*out) ResponseObj::add_ref(*out);
            return S_OK;
          });
      v.put_Response = [](void* p, wv::WebResourceResponse* r) -> HRESULT {
        auto* a = self(p);
        // Once the answer has gone out, a new response could no longer take effect, so it is
        // refused.
        if (a->answered) return E_FAIL;
        // The new response is referenced before the old one is released, so setting the same
        // response again does not free it; a null response clears it and sends the request on to
        // the network.
        if (r) r->vtbl->unknown.AddRef(r);
        if (a->response) ResponseObj::release(a->response);
        // Read as a ResponseObj, so the response must come from make_response.
        a->response = reinterpret_cast<ResponseObj*>(r);
        return S_OK;
      };
      v.GetDeferral = [](void* p, wv::Deferral** out) -> HRESULT {
        // Each deferral adds a reference to the arguments and drops it in its destructor, so they
        // outlive on_paused's release; with several deferrals the first Complete answers and the
        // later ones do nothing.
        auto* d = new DeferralObj;
        d->args = self(p);
        add_ref(p);
        self(p)->deferred = true;
        *out = d->as<wv::Deferral>();
        return S_OK;
      };
      // get_ResourceContext
      reinterpret_cast<void**>(&v)[7] = reinterpret_cast<void*>(+[](void* p, int* out) -> HRESULT {
        // The resource type is matched by name to its place in this table; an empty or unknown
        // type gives 16, the place of Other, and a Script request gives 6.
        static const char* const kinds[] = {
            "",         "Document",       "Stylesheet",  "Image",
            "Media",    "Font",           "Script",      "XHR",
            "Fetch",    "TextTrack",      "EventSource", "WebSocket",
            "Manifest", "SignedExchange", "Ping",        "CSPViolationReport",
            "Other"};
        *out = 16;
        for (int i = 1; i < 17; ++i)
          if (self(p)->resource_type == kinds[i]) *out = i;
        return S_OK;
      });
      return v;
    }();
    return &kTable;
  }
  static const std::vector<GUID>& ids() {
    static const auto i =
        guids({"453e667f-12c7-49d4-be6d-ddbe7956f57a", "9c562c24-b219-4d7f-92f6-b187fbbadd56"});
    return i;
  }
};

// Letting the deferral go without Complete releases the arguments unanswered.
DeferralObj::~DeferralObj() {
  ArgsObj::release(args);
}

const wv::DeferralVtbl* DeferralObj::table() {
  static const wv::DeferralVtbl kTable = [] {
    auto v = make_table();
    // A second Complete does nothing, since finish has already marked the request answered.
    v.Complete = [](void* p) -> HRESULT {
      self(p)->args->finish();
      return S_OK;
    };
    return v;
  }();
  return &kTable;
}

}  // namespace

// Takes its own reference on the stream; a null stream gives an empty body.
HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      wv::WebResourceResponse** out) {
  auto* r = new ResponseObj;
  r->content = content;
  if (content) content->AddRef();
  r->status = status;
  r->reason = narrow(reason);
  r->headers = narrow(headers);
  *out = reinterpret_cast<wv::WebResourceResponse*>(r);
  return S_OK;
}

// from is the session that paused the request, and finish answers on it. Handlers run inside the
// fire; the request is then answered at once unless one of them took a deferral, and the maker's
// reference is dropped.
void View::on_paused(const std::string& from, const json& p) {
  auto* args = new ArgsObj;
  args->browser = browser;
  args->session = from;
  args->request_id = p.value("requestId", std::string());
  args->resource_type = p.value("resourceType", std::string());
  args->data = std::make_shared<RequestData>();
  args->data->request = shell::chromium::request_from_paused(p);
  on_request.fire<wv::WebView*, wv::WebResourceRequestedArgs*>(
      reinterpret_cast<wv::WebView*>(webview_unknown()), args->as<wv::WebResourceRequestedArgs>());
  if (!args->deferred) args->finish();
  ArgsObj::release(args);
}

}  // namespace qb::live
