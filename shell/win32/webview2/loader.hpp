#pragma once
// Finding and starting an installed browser runtime without Microsoft's loader
// library: the runtime's own engine library, found where the updater records the
// runtime, creates the environment through its creating export. The overrides that
// Microsoft's loader honours (WEBVIEW2_* variables, then the administrator's
// policies) are honoured the same way, so a machine set up for other WebView2
// programs behaves the same for this one.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/win32/webview2/com.hpp"

namespace qb::webview2 {

struct RuntimeLocation {
  std::wstring engine_library;  // full path of EmbeddedBrowserWebView.dll
  int runtime_type = 0;         // 0: installed (evergreen), 1: fixed version
  // The data folder a variable or policy names, which replaces the program's own;
  // empty when none does.
  std::wstring data_folder{};
};

// The products the updater can record a runtime for, most stable first. `internal`
// is known by its id only; it comes after canary.
enum class Channel { stable, beta, dev, canary, internal };
enum class Hive { machine, user };

// One value under Software\Policies\Microsoft\Edge\WebView2\<policy>. A number
// value is given as its decimal digits.
struct PolicyValue {
  Hive hive = Hive::machine;
  std::wstring policy{};  // the key's last element: BrowserExecutableFolder, UserDataFolder, …
  std::wstring name{};    // the program it is for: its app id, its file name, or "*"
  std::wstring data{};
};

// A runtime the updater recorded: its EBWebView value, the runtime's version folder.
struct InstalledChannel {
  Channel channel = Channel::stable;
  Hive hive = Hive::machine;
  std::wstring folder{};
};

// Everything the choice of a runtime depends on, as read from the system.
struct RuntimeFacts {
  std::vector<std::pair<std::wstring, std::wstring>> variables{};  // WEBVIEW2_* name, value
  std::vector<PolicyValue> policies{};
  std::vector<InstalledChannel> installed{};
  std::wstring program_folder{};  // for a relative runtime folder
  std::wstring exe_name{};        // Quillbrook.exe
  std::wstring app_id{};          // the process's explicit AppUserModelID; empty when none
};

// Whether a library holds a usable engine; the error says why not.
using EngineCheck = std::function<std::expected<void, std::string>(const std::wstring& library)>;

struct RuntimeChoice {
  std::optional<RuntimeLocation> runtime{};
  // Overrides that were ignored and runtimes passed over, each with its reason.
  std::vector<std::string> notes{};
};

// The runtime the facts call for. A runtime folder from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// or the BrowserExecutableFolder policy is that runtime or nothing (fixed version);
// otherwise the allowed channels are searched in order, the machine's record before
// the user's within each. A variable wins over its policy, a machine policy over a
// user's, and within one hive the app id's value over the file name's over "*".
[[nodiscard]] RuntimeChoice choose_runtime(const RuntimeFacts& facts,
                                           const EngineCheck& holds_engine);

// The facts as this process finds them: environment, registry, its own file name.
[[nodiscard]] RuntimeFacts read_runtime_facts();

// A library holds a usable engine when it is a 64-bit library with the creating
// export. It is only looked at here, not run: the environment loads it.
[[nodiscard]] std::expected<void, std::string> check_engine_library(const std::wstring& library);

// The runtime this user can use, chosen from the facts as read, the libraries
// checked for real; why any override or runtime was passed over goes to standard
// error. Nothing when none is usable.
[[nodiscard]] std::optional<RuntimeLocation> find_runtime();

// find_runtime on a thread of its own, so its registry reads, cheap one by one,
// overlap what follows the first window instead of adding to it. The first call of
// get() waits for the answer; later calls return the same one.
class RuntimeSearch {
 public:
  RuntimeSearch() = default;
  ~RuntimeSearch() {
    if (thread_.joinable()) thread_.join();
  }
  RuntimeSearch(const RuntimeSearch&) = delete;
  RuntimeSearch& operator=(const RuntimeSearch&) = delete;

  // Looks on a thread of its own from now on. Started once the first window is on
  // the screen: under Wine its registry and file reads go through the same server as
  // the window's creation, and started earlier they held the window back.
  void start() {
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] { found_ = find_runtime(); });
    }
  }

  // One thread only; looks now if the search was never started.
  [[nodiscard]] const std::optional<RuntimeLocation>& get() {
    if (!started_) {
      started_ = true;
      found_ = find_runtime();
    }
    if (thread_.joinable()) thread_.join();
    return found_;
  }

 private:
  bool started_ = false;
  std::optional<RuntimeLocation> found_;  // before the thread that writes it
  std::thread thread_;
};

// Loads the runtime's engine library and asks it for an environment on the
// runtime's data folder when it names one, else on `data_folder`; `handler` is
// called later, through the thread's message queue.
[[nodiscard]] std::expected<void, std::string> start_environment(const RuntimeLocation& runtime,
                                                                 const std::wstring& data_folder,
                                                                 Unknown* options,
                                                                 Unknown* handler);

// The version a runtime folder stands for: its last path element.
[[nodiscard]] std::wstring_view folder_version(std::wstring_view folder);
// True for a dotted version of four numbers no older than `minimum`.
[[nodiscard]] bool version_at_least(std::wstring_view version, std::wstring_view minimum);

}  // namespace qb::webview2
