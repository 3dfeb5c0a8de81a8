#include "tests/win32/live_runtime/devtools.hpp"

#include <cstdio>

#include "tests/win32/live_runtime/runtime.hpp"

namespace qb::live {

namespace {

constexpr UINT kWake = WM_APP + 1;
constexpr UINT kTask = WM_APP + 2;

HWND ui_window = nullptr;
std::mutex registry_lock;
std::map<int, DevTools*> registry;
int next_registry_id = 1;

LRESULT CALLBACK queue_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kWake) {
    DevTools* d = nullptr;
    {
      std::lock_guard<std::mutex> hold(registry_lock);
      if (auto it = registry.find(static_cast<int>(wp)); it != registry.end()) d = it->second;
    }
    if (d) d->drain();
    return 0;
  }
  if (m == kTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
    (*task)();
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// QB_LIVE_RECORD names a folder that gets every message, as the Linux engine's pipe
// carries them (each ended by a NUL): what was said to the browser in to-browser,
// what it said in from-browser; with QB_LIVE_RECORD_PER_BROWSER=1, each browser's in
// files of its own, named with its pid. A Unix path is taken as one on Wine's Z: drive.
FILE* record_file(const std::string& name) {
  static const std::string folder = [] {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA("QB_LIVE_RECORD", value, sizeof value);
    std::string f = n > 0 && n < sizeof value ? std::string(value, n) : std::string();
    if (!f.empty() && f[0] == '/') f = "Z:" + f;
    return f;
  }();
  if (folder.empty()) return nullptr;
  static std::map<std::string, FILE*> files;
  auto [it, made] = files.try_emplace(name, nullptr);
  if (made) it->second = std::fopen((folder + "/" + name).c_str(), "ab");
  return it->second;
}

// From the reader thread (what the browser said, as it comes) and the UI thread.
void record(const std::string& name, const std::string& message) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (FILE* f = record_file(name)) {
    std::fwrite(message.data(), 1, message.size(), f);
    std::fputc(0, f);
    std::fflush(f);
  }
}

}  // namespace

void make_ui_queue() {
  if (ui_window != nullptr) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = queue_proc;
  wc.lpszClassName = L"QbLiveRuntimeQueue";
  RegisterClassW(&wc);
  ui_window = CreateWindowW(wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr);
}

void post_to_ui(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  if (!PostMessageW(ui_window, kTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

DevTools::~DevTools() {
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    registry.erase(id_);
  }
  socket_.shut();
  if (reader_.joinable()) reader_.join();
}

bool DevTools::connect(int port, int pid) {
  char per_browser[4] = {};
  if (GetEnvironmentVariableA("QB_LIVE_RECORD_PER_BROWSER", per_browser, sizeof per_browser) == 1 &&
      per_browser[0] == '1')
    record_suffix_ = "." + std::to_string(pid);
  auto version = http_request(port, "GET", "/json/version");
  if (!version) return false;
  const json v = json::parse(*version, nullptr, false);
  if (!v.is_object()) return false;
  const std::string url = v.value("webSocketDebuggerUrl", std::string());
  // ws://127.0.0.1:<port>/devtools/browser/<id>
  const auto path = url.find("/devtools/");
  if (path == std::string::npos) return false;
  return socket_.open(port, url.substr(path));
}

void DevTools::start(Event on_event, std::function<void()> on_closed) {
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    id_ = next_registry_id++;
    registry[id_] = this;
  }
  reader_ = std::thread([this] { read_loop(); });
}

void DevTools::read_loop() {
  for (;;) {
    auto message = socket_.receive();
    if (message) record("from-browser" + record_suffix_, *message);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (message)
        queue_.push_back(std::move(*message));
      else
        reader_done_ = true;
    }
    if (!wake_pending_.exchange(true)) PostMessageW(ui_window, kWake, id_, 0);
    if (!message) return;
  }
}

void DevTools::drain() {
  wake_pending_ = false;
  std::deque<std::string> batch;
  bool done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    batch.swap(queue_);
    done = reader_done_;
  }
  // Once the connection has ended the browser is gone: what it said last is not
  // handed on, as nothing could be answered into it any more.
  if (done) batch.clear();
  for (auto& text : batch) {
    if (closed_) break;
    trace("<- " + text.substr(0, 400));
    json m = json::parse(text, nullptr, false);
    if (!m.is_object()) continue;
    if (m.contains("id")) {
      auto it = calls_.find(m.value("id", 0L));
      if (it == calls_.end()) continue;
      Reply reply = std::move(it->second);
      calls_.erase(it);
      if (!reply) continue;
      if (m.contains("error"))
        reply(m["error"], true);
      else
        reply(m.value("result", json::object()), false);
    } else if (on_event_) {
      on_event_(m.value("method", std::string()), m.value("params", json::object()),
                m.value("sessionId", std::string()));
    }
  }
  if (done && !closed_) {
    closed_ = true;
    // Calls in flight get their error; none is left waiting for ever.
    auto calls = std::move(calls_);
    calls_.clear();
    for (auto& [id, reply] : calls)
      if (reply) reply(json{{"message", "the browser has gone"}}, true);
    if (on_closed_) on_closed_();
  }
}

void DevTools::call(const std::string& method, json params, const std::string& session,
                    Reply reply) {
  if (closed_) {
    if (reply) post_to_ui([reply] { reply(json{{"message", "the browser has gone"}}, true); });
    return;
  }
  const long id = next_id_++;
  json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) m["sessionId"] = session;
  calls_[id] = std::move(reply);
  const std::string text = m.dump(-1, ' ', false, json::error_handler_t::replace);
  trace("-> " + text.substr(0, 400));
  record("to-browser" + record_suffix_, text);
  (void)socket_.send(text);
}

void DevTools::close_browser() {
  if (closed_) return;
  call("Browser.close", json::object(), "", {});
}

}  // namespace qb::live
