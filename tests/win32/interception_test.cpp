// The WebView2 engine's request and response conversions, against small fakes of the
// engine's objects: what reaches the shell of a request, and what the engine is
// handed back, including when it refuses.
#include "shell/win32/webview2/interception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace wv = qb::webview2;

// Every fake is one object with its table first, living on the test's stack; the
// engine's reference counting is of no interest here.
HRESULT STDMETHODCALLTYPE no_query(void*, const GUID&, void** out) {
  *out = nullptr;
  // Only the stubbed vtable slots are ever called, so every interface query fails.
  return E_NOINTERFACE;
}
// A constant count: nothing on the test's stack is ever freed through AddRef or Release.
ULONG STDMETHODCALLTYPE no_count(void*) {
  return 1;
}
// Shared unknown slots placed at the head of every fake table.
constexpr wv::UnknownSlots kUnknown{no_query, no_count, no_count};

LPWSTR task_text(const std::wstring& text) {
  return wv::task_copy(text);
}

IStream* stream_of(const std::vector<std::uint8_t>& bytes) {
  // GlobalAlloc gets at least one byte, so an empty body still yields lockable memory.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // TRUE makes the stream free the memory on its last Release.
  CreateStreamOnHGlobal(memory, TRUE, &stream);
  // An HGLOBAL stream reports its allocation's size: cut it to the bytes.
  ULARGE_INTEGER size{};
  size.QuadPart = bytes.size();
  stream->SetSize(size);
  return stream;
}

// The vtable pointer comes first so a pointer to the struct can pass as the interface; at is the
// index of the current header.
struct FakeIterator {
  const wv::HeaderIteratorVtbl* vtbl;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::size_t at = 0;
};
struct FakeHeaders {
  const wv::RequestHeadersVtbl* vtbl;
  FakeIterator* iterator;
};
struct FakeRequest {
  const wv::WebResourceRequestVtbl* vtbl;
  std::wstring uri, method;
  FakeHeaders* headers;
  std::vector<std::uint8_t> body;
};

wv::HeaderIteratorVtbl iterator_table() {
  wv::HeaderIteratorVtbl t{};
  t.unknown = kUnknown;
  // Hands out the header at index at; it relies on the caller having checked get_HasCurrentHeader
  // first.
  t.GetCurrentHeader = [](void* p, LPWSTR* name, LPWSTR* value) -> HRESULT {
    auto* it = static_cast<FakeIterator*>(p);
    *name = task_text(it->headers[it->at].first);
    *value = task_text(it->headers[it->at].second);
    return S_OK;
  };
  t.get_HasCurrentHeader = [](void* p, BOOL* more) -> HRESULT {
    auto* it = static_cast<FakeIterator*>(p);
    *more = it->at < it->headers.size();
    return S_OK;
  };
  // Advances, then reports whether a header remains; with four headers, the fourth MoveNext sets
  // at to 4 and returns FALSE.
  t.MoveNext = [](void* p, BOOL* more) -> HRESULT {
    auto* it = static_cast<FakeIterator*>(p);
    *more = ++it->at < it->headers.size();
    return S_OK;
  };
  return t;
}
wv::RequestHeadersVtbl headers_table() {
  wv::RequestHeadersVtbl t{};
  t.unknown = kUnknown;
  // Always returns the same iterator without resetting at, so a request's headers can be walked
  // only once.
  t.GetIterator = [](void* p, wv::HeaderIterator** out) -> HRESULT {
    *out = reinterpret_cast<wv::HeaderIterator*>(static_cast<FakeHeaders*>(p)->iterator);
    return S_OK;
  };
  return t;
}
wv::WebResourceRequestVtbl request_table() {
  wv::WebResourceRequestVtbl t{};
  t.unknown = kUnknown;
  t.get_Uri = [](void* p, LPWSTR* out) -> HRESULT {
    *out = task_text(static_cast<FakeRequest*>(p)->uri);
    return S_OK;
  };
  t.get_Method = [](void* p, LPWSTR* out) -> HRESULT {
    *out = task_text(static_cast<FakeRequest*>(p)->method);
    return S_OK;
  };
  t.get_Content = [](void* p, IStream** out) -> HRESULT {
    const auto& body = static_cast<FakeRequest*>(p)->body;
    *out = body.empty() ? nullptr : stream_of(body);
    return S_OK;
  };
  t.get_Headers = [](void* p, wv::RequestHeaders** out) -> HRESULT {
    *out = reinterpret_cast<wv::RequestHeaders*>(static_cast<FakeRequest*>(p)->headers);
    return S_OK;
  };
  return t;
}

TEST(Webview2Interception, BodiesAreReadWholeAcrossTheReadsChunks) {
  // Sizes just below, at, and just above 16384 test the edges of read_all's chunked reads; 0 and
  // 100000 cover empty and many chunks.
  for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 100000u}) {
    std::vector<std::uint8_t> bytes(size);
    // Position-dependent bytes, so a chunk read twice, skipped or misplaced changes the result.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    IStream* stream = stream_of(bytes);
    EXPECT_EQ(wv::read_all(stream), bytes) << size;
    stream->Release();
  }
  // No stream yields an empty body rather than a failure.
  EXPECT_TRUE(wv::read_all(nullptr).empty());
}

TEST(Webview2Interception, TheRequestAsThePageMadeIt) {
  // Static, so the tables outlive every fake that points at them.
  static const auto iterators = iterator_table();
  static const auto headers = headers_table();
  static const auto requests = request_table();
  // A repeated name and a non-ASCII value check order, duplicates and conversion to UTF-8.
  FakeIterator it{&iterators,
                  {{L"Content-Type", L"application/json"},
                   {L"Kavri-Callback", L"1"},
                   {L"X-Name", L"Zo\u00EB"},
                   {L"Kavri-Callback", L"2"}}};
  FakeHeaders h{&headers, &it};
  FakeRequest request{&requests,
                      L"http://ipc.localhost/plugin%3Awindow%7Cset_title",
                      L"POST",
                      &h,
                      {'{', 0, 0xFF, '}'}};
  // retain wraps the pointer without taking ownership of the stack object; the fakes ignore the
  // reference it adds.
  const auto r = wv::request_from(wv::ComPtr<wv::WebResourceRequest>::retain(
      reinterpret_cast<wv::WebResourceRequest*>(&request)));
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.uri, "http://ipc.localhost/plugin%3Awindow%7Cset_title");
  // In order, a repeated name kept twice, text in UTF-8.
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& header : r.headers) got.emplace_back(header.name, header.value);
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                              {"Kavri-Callback", "1"},
                                                              {"X-Name", "Zo\xC3\xAB"},
                                                              {"Kavri-Callback", "2"}}));
  EXPECT_EQ(r.body, (qb::Bytes{'{', 0, 0xFF, '}'}));
}

// A memory block can be larger than the bytes it was asked for: the stream holds
// those bytes, never what follows them in the block.
TEST(Webview2Interception, AResponseStreamHoldsExactlyItsBytesWhateverItsBlockSize) {
  // Every block size is tried with and without extra bytes; slack bytes are filled with 0xEE so
  // any that leak into the stream can be counted.
  for (std::size_t size : {1u, 5u, 16u, 4099u}) {
    for (std::size_t slack : {0u, 3u, 16u}) {
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size + slack);
      ASSERT_NE(memory, nullptr);
      auto* bytes = static_cast<std::uint8_t*>(GlobalLock(memory));
      for (std::size_t i = 0; i < size + slack; ++i)
        bytes[i] = i < size ? static_cast<std::uint8_t>('a' + i % 26) : 0xEE;
      GlobalUnlock(memory);
      IStream* stream = nullptr;
      // The stream must report and yield exactly size bytes, whatever the block's real size.
      ASSERT_EQ(wv::stream_on(memory, size, &stream), S_OK);
      STATSTG stat{};
      ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
      EXPECT_EQ(stat.cbSize.QuadPart, size) << size << " + " << slack;
      const auto got = wv::read_all(stream);
      EXPECT_EQ(got.size(), size) << size << " + " << slack;
      EXPECT_EQ(std::count(got.begin(), got.end(), 0xEE), 0) << size << " + " << slack;
      stream->Release();
    }
  }
}

// An engine that refuses to make responses the first `refusals` times.
struct FakeEnvironment {
  // The vtable pointer comes first, so a pointer to this struct can pass as the engine
  // environment.
  const wv::EnvironmentVtbl* vtbl;
  int refusals = 0;
  struct Made {
    // Also first, so a pointer to a Made can pass as the response object.
    const wv::UnknownVtbl* vtbl;  // the engine's response object: released by the shell
    int status;
    std::wstring reason, headers;
    qb::Bytes body;
  };
  // Reserved before use in each case, so push_back never reallocates and the pointers handed out
  // stay valid.
  std::vector<Made> made;
};
struct FakeArgs {
  const wv::WebResourceRequestedArgsVtbl* vtbl;
  std::vector<void*> set;
};

TEST(Webview2Interception, AnAnswerTheEngineRefusesBecomesAPlain500NeverNone) {
  static const auto environments = [] {
    wv::EnvironmentVtbl t{};
    t.unknown = kUnknown;
    // Fails with E_OUTOFMEMORY while refusals remain, counting one down per call; otherwise it
    // records the arguments and hands out the new record.
    t.CreateWebResourceResponse = [](void* p, IStream* body, int status, LPCWSTR reason,
                                     LPCWSTR headers, wv::WebResourceResponse** out) -> HRESULT {
      auto* e = static_cast<FakeEnvironment*>(p);
      if (e->refusals > 0) {
        --e->refusals;
        return E_OUTOFMEMORY;
      }
      // One shared table for every response made.
      static const wv::UnknownVtbl kResponse{kUnknown};
      e->made.push_back({&kResponse, status, reason, headers, wv::read_all(body)});
      *out = reinterpret_cast<wv::WebResourceResponse*>(&e->made.back());
      return S_OK;
    };
    return t;
  }();
  static const auto args_table = [] {
    wv::WebResourceRequestedArgsVtbl t{};
    t.unknown = kUnknown;
    // Records each response handed to the args, so the test can tell whether one, or none, was
    // set.
    t.put_Response = [](void* p, wv::WebResourceResponse* response) -> HRESULT {
      static_cast<FakeArgs*>(p)->set.push_back(response);
      return S_OK;
    };
    return t;
  }();
  // A normal answer; the 500 fallback must drop its header and body.
  qb::shell::EngineResponse answer;
  answer.status = 200;
  answer.reason = "OK";
  answer.headers.push_back({"Content-Type", "text/javascript"});
  answer.body = {'/', '/'};

  struct Case {
    int refusals;
    bool taken;
    int status;  // of the response set
  };
  // With no refusals, the answer itself is set. One refusal is followed by a second call that
  // makes a plain 500. With two, both calls fail: nothing is set and false is returned.
  for (const Case& c : {Case{0, true, 200}, Case{1, true, 500}, Case{2, false, 0}}) {
    FakeEnvironment environment{&environments, c.refusals, {}};
    environment.made.reserve(4);
    FakeArgs args{&args_table, {}};
    const bool taken = wv::answer_or_fail_closed(
        wv::ComPtr<wv::Environment>::retain(reinterpret_cast<wv::Environment*>(&environment)),
        wv::ComPtr<wv::WebResourceRequestedArgs>::retain(
            reinterpret_cast<wv::WebResourceRequestedArgs*>(&args)),
        answer);
    EXPECT_EQ(taken, c.taken) << c.refusals;
    if (!c.taken) {
      EXPECT_TRUE(args.set.empty()) << "a request that stays unanswered is handed nothing";
      continue;
    }
    ASSERT_EQ(args.set.size(), 1u) << c.refusals;
    const auto& made = environment.made.back();
    EXPECT_EQ(made.status, c.status);
    if (c.status == 500) {
      EXPECT_EQ(made.reason, L"Internal Server Error");
      // Headers reach the engine as one string, each written as "Name: value" and ended by a
      // newline.
      EXPECT_EQ(made.headers, L"Content-Type: text/plain\n");
      EXPECT_TRUE(made.body.empty());
    } else {
      EXPECT_EQ(made.headers, L"Content-Type: text/javascript\n");
      EXPECT_EQ(made.body, answer.body);
    }
  }
}

}  // namespace
