// The program's own runtime loader: which runtime and data folder the variables,
// the policies and the installed channels call for (a table over the pure choice),
// and the thin layer under Wine: what it reads from the environment and registry,
// and a library without the creating export ending in "no runtime", with the
// reason on standard error, never a crash.
#include "shell/win32/webview2/loader.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/win32/strings.hpp"

namespace {

namespace wv = qb::webview2;
using qb::shell::win32::narrow;
using wv::Channel;
using wv::Hive;

// The engine library's path below a runtime folder. Each case's expected runtime is its folder
// with this appended, and engine_in strips this part back off.
constexpr std::wstring_view kLibrary = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// The program's file name, which the policy values below name.
constexpr const wchar_t* kExe = L"Quillbrook.exe";

// Where the updater's records point, and folders given by hand.
const std::wstring kMachineStable = L"M:\\stable\\143.0.3650.58";
const std::wstring kUserStable = L"U:\\stable\\143.0.3650.58";
const std::wstring kUserBeta = L"U:\\beta\\144.0.3700.1";
const std::wstring kMachineDev = L"M:\\dev\\145.0.3710.0";
const std::wstring kUserCanary = L"U:\\canary\\146.0.3720.0";
const std::wstring kUserInternal = L"U:\\internal\\146.0.3720.5";
// kEngines counts this folder as an engine, so the case that passes it over tests the loader's own
// version minimum.
const std::wstring kTooOld = L"U:\\old\\85.0.564.40";
// Recorded as installed, but kEngines reports no engine there.
const std::wstring kBroken = L"M:\\broken\\143.0.3650.58";  // recorded, but no library there
const std::wstring kFixed = L"F:\\fixed";
// Also left out of kEngines: a folder given by hand with no engine in it.
const std::wstring kEmpty = L"F:\\empty";
const std::wstring kProgram = L"P:\\app";
// Where the relative folder "runtime" lands, since it is taken against kProgram.
const std::wstring kBesideProgram = L"P:\\app\\runtime";
// kEngines counts this as an engine, so a refusal of it comes from the path rather than from the
// engine check.
const std::wstring kEdge = L"E:\\Program Files (x86)\\Microsoft\\Edge\\Application\\143.0.3650.58";

// The installed list for every case that leaves `installed` unset, with the machine's stable
// record ahead of the user's.
std::vector<wv::InstalledChannel> every_channel() {
  return {{Channel::stable, Hive::machine, kMachineStable},
          {Channel::stable, Hive::user, kUserStable},
          {Channel::beta, Hive::user, kUserBeta},
          {Channel::dev, Hive::machine, kMachineDev},
          {Channel::canary, Hive::user, kUserCanary},
          {Channel::internal, Hive::user, kUserInternal}};
}

// Libraries that hold an engine: every folder above but the broken and empty ones.
wv::EngineCheck engine_in(std::set<std::wstring> roots) {
  // The check passes a library only when its path ends in kLibrary and the folder left after
  // removing that tail is one of `roots`. Example: kUserBeta + kLibrary passes, while kBroken +
  // kLibrary fails with "no engine library at ...". A record with a trailing separator passes only
  // if the loader drops the extra backslash before adding kLibrary.
  return
      [roots = std::move(roots)](const std::wstring& library) -> std::expected<void, std::string> {
        if (!library.ends_with(kLibrary)) return std::unexpected("not a library path");
        if (roots.contains(library.substr(0, library.size() - kLibrary.size()))) return {};
        return std::unexpected("no engine library at " + narrow(library));
      };
}
// Every folder used above except kBroken and kEmpty, so cases that refuse kTooOld or kEdge
// exercise the loader's own rules and not this check.
const wv::EngineCheck kEngines =
    engine_in({kMachineStable, kUserStable, kUserBeta, kMachineDev, kUserCanary, kUserInternal,
               kTooOld, kFixed, kBesideProgram, kEdge});

// `program` is the policy's value name: an exe name, an app id, or "*" for every program.
wv::PolicyValue policy(Hive hive, const wchar_t* name, const wchar_t* program, std::wstring data) {
  return {.hive = hive, .policy = name, .name = program, .data = std::move(data)};
}

// One row of the table: the inputs to choose_runtime, and the result expected from it.
struct Case {
  const char* what = "";
  std::vector<std::pair<std::wstring, std::wstring>> variables{};
  std::vector<wv::PolicyValue> policies{};
  // An absent list means every_channel(); an empty list, as in "nothing installed", means no
  // records at all.
  std::optional<std::vector<wv::InstalledChannel>> installed{};  // every channel when absent
  std::wstring app_id{};
  // Expected: the runtime folder (empty: no runtime), its type, the data folder.
  std::wstring runtime{};
  // The cases expect 1 for a folder given by hand and 0 for an installed channel.
  int type = 0;
  // Empty when no data folder is expected.
  std::wstring data{};
};

// Designated initializers must follow the member order of Case, so a field can be left out but not
// reordered.
const Case kCases[] = {
    // Installed channels, as the updater records them.
    {.what = "nothing set: the runtime, the machine's record before the user's",
     .runtime = kMachineStable},
    {.what = "a machine record without its library gives way to the user's",
     .installed = {{{Channel::stable, Hive::machine, kBroken},
                    {Channel::stable, Hive::user, kUserStable}}},
     .runtime = kUserStable},
    {.what = "a runtime older than the minimum is passed over",
     .installed = {{{Channel::stable, Hive::user, kTooOld},
                    {Channel::beta, Hive::user, kUserBeta}}},
     .runtime = kUserBeta},
    {.what = "a record with a trailing separator",
     .installed = {{{Channel::beta, Hive::user, kUserBeta + L"\\"}}},
     .runtime = kUserBeta},
    {.what = "the internal channel is searched after canary",
     .installed = {{{Channel::internal, Hive::user, kUserInternal},
                    {Channel::canary, Hive::user, kUserCanary}}},
     .runtime = kUserCanary},
    {.what = "nothing installed", .installed = std::vector<wv::InstalledChannel>{}},

    // Release channels: a list of channel numbers, and the order they are searched in.
    {.what = "channels 1: beta only",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1"}},
     .runtime = kUserBeta},
    {.what = "channels 3,2: dev and canary, most stable first whatever the list's order",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"3,2"}},
     .runtime = kMachineDev},
    {.what = "channels with spaces around the numbers",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L" 3 "}},
     .runtime = kUserCanary},
    {.what = "the internal channel cannot be named: a list of every named one leaves it out",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"0,1,2,3"}},
     .installed = {{{Channel::internal, Hive::user, kUserInternal}}}},
    {.what = "numbers that name no channel are dropped, the rest kept",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,9"}},
     .runtime = kUserBeta},
    {.what = "allowed channels none of which is installed: no runtime",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}},
     .installed = {{{Channel::stable, Hive::user, kUserStable}}}},
    {.what = "search kind 1: least stable first",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"0,1,2,3"},
                   {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
     .runtime = kUserCanary},
    {.what = "search kind 1 over every channel starts at the internal one",
     .variables = {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
     .runtime = kUserInternal},
    {.what = "the older name of the search kind",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"0,1,2"},
                   {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
     .runtime = kMachineDev},
    {.what = "the search kind's own name wins over its older name",
     .variables = {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"},
                   {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
     .runtime = kMachineStable},
    {.what = "search kind 0: most stable first",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,2"}, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}},
     .runtime = kUserBeta},
    {.what = "a garbled search kind is ignored",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,2"}, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"2"}},
     .runtime = kUserBeta},
    {.what = "channels added up as flags are no list: 6 names no channel, ignored",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"6"}},
     .runtime = kMachineStable},
    {.what = "channel 0 is the runtime itself",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"0"}},
     .installed = {{{Channel::beta, Hive::user, kUserBeta},
                    {Channel::stable, Hive::user, kUserStable}}},
     .runtime = kUserStable},
    {.what = "a list with an empty member: ignored",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,,2"}},
     .runtime = kMachineStable},
    {.what = "channels that are no number: ignored",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"beta"}},
     .runtime = kMachineStable},
    {.what = "a garbled variable leaves the policy to decide",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"-2"}},
     .policies = {policy(Hive::user, L"ReleaseChannels", kExe, L"2")},
     .runtime = kMachineDev},
    {.what = "the channels' variable wins over their policy",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"1"}},
     .policies = {policy(Hive::machine, L"ReleaseChannels", kExe, L"2")},
     .runtime = kUserBeta},
    {.what = "search kind by the machine's policy for every program",
     .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"0,1"}},
     .policies = {policy(Hive::machine, L"ChannelSearchKind", L"*", L"1")},
     .runtime = kUserBeta},
    {.what = "the older search kind policy",
     .policies = {policy(Hive::user, L"ReleaseChannels", kExe, L"1,2"),
                  policy(Hive::user, L"ReleaseChannelPreference", kExe, L"1")},
     .runtime = kMachineDev},

    // A runtime folder given by hand: that runtime, fixed, or nothing.
    {.what = "the folder variable, absolute",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kFixed}},
     .runtime = kFixed,
     .type = 1},
    {.what = "the folder variable, relative to the program",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"runtime"}},
     .runtime = kBesideProgram,
     .type = 1},
    {.what = "the folder variable with a trailing separator",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kFixed + L"\\"}},
     .runtime = kFixed,
     .type = 1},
    {.what = "a folder without an engine: no runtime, not an installed one instead",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kEmpty}}},
    {.what = "the Edge browser's own folder is refused, engine or not",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kEdge}}},
    {.what = "channels do not matter to a folder given by hand",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kFixed},
                   {L"WEBVIEW2_RELEASE_CHANNELS", L"1"}},
     .runtime = kFixed,
     .type = 1},
    {.what = "an empty variable is unset: the policy decides",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""}},
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the folder policy for this program",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the folder policy's program name in another case",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", L"QUILLBROOK.EXE", kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the folder policy for every program",
     .policies = {policy(Hive::machine, L"BrowserExecutableFolder", L"*", kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the folder policy for another program is not ours",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", L"Other.exe", kFixed)},
     .runtime = kMachineStable},
    {.what = "the folder policy, relative to the program",
     .policies = {policy(Hive::machine, L"BrowserExecutableFolder", kExe, L"runtime")},
     .runtime = kBesideProgram,
     .type = 1},
    {.what = "the folder variable wins over the folder policy",
     .variables = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kBesideProgram}},
     .policies = {policy(Hive::machine, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kBesideProgram,
     .type = 1},
    {.what = "the machine's policy wins over the user's",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kBesideProgram),
                  policy(Hive::machine, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the machine's policy for every program wins over the user's for this one",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kBesideProgram),
                  policy(Hive::machine, L"BrowserExecutableFolder", L"*", kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "within a hive this program's value wins over every program's",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", L"*", kBesideProgram),
                  policy(Hive::user, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kFixed,
     .type = 1},
    {.what = "the app id's value wins over the file name's",
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kFixed),
                  policy(Hive::user, L"BrowserExecutableFolder", L"Quillbrook.Desktop",
                         kBesideProgram)},
     .app_id = L"Quillbrook.Desktop",
     .runtime = kBesideProgram,
     .type = 1},

    // The data folder.
    {.what = "the data folder variable",
     .variables = {{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\data"}},
     .runtime = kMachineStable,
     .data = L"D:\\data"},
    {.what = "the data folder policy for this program",
     .policies = {policy(Hive::user, L"UserDataFolder", kExe, L"D:\\policy")},
     .runtime = kMachineStable,
     .data = L"D:\\policy"},
    {.what = "the data folder policy is never taken for every program",
     .policies = {policy(Hive::machine, L"UserDataFolder", L"*", L"D:\\shared")},
     .runtime = kMachineStable},
    {.what = "the data folder variable wins over its policy",
     .variables = {{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\data"}},
     .policies = {policy(Hive::machine, L"UserDataFolder", kExe, L"D:\\policy")},
     .runtime = kMachineStable,
     .data = L"D:\\data"},
    {.what = "the machine's data folder policy wins over the user's",
     .policies = {policy(Hive::user, L"UserDataFolder", kExe, L"D:\\user"),
                  policy(Hive::machine, L"UserDataFolder", kExe, L"D:\\machine")},
     .runtime = kMachineStable,
     .data = L"D:\\machine"},
    {.what = "a data folder with a runtime folder, each from its own source",
     .variables = {{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\data"}},
     .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kFixed)},
     .runtime = kFixed,
     .type = 1,
     .data = L"D:\\data"},
};

TEST(RuntimeChoice, VariablesPoliciesAndInstalledChannels) {
  for (const Case& c : kCases) {
    // Each failure reports the case's `what`, since all the cases share one test.
    SCOPED_TRACE(c.what);
    const wv::RuntimeFacts facts{.variables = c.variables,
                                 .policies = c.policies,
                                 .installed = c.installed.value_or(every_channel()),
                                 .program_folder = kProgram,
                                 .exe_name = kExe,
                                 .app_id = c.app_id};
    const auto choice = wv::choose_runtime(facts, kEngines);
    if (c.runtime.empty()) {
      // The streamed message is only evaluated when the expectation fails, which is exactly when
      // choice.runtime holds a value, so the dereference has something to read.
      EXPECT_FALSE(choice.runtime) << narrow(choice.runtime->engine_library);
      continue;
    }
    ASSERT_TRUE(choice.runtime);
    // Compared as narrow strings so that a failure prints readable paths.
    EXPECT_EQ(narrow(choice.runtime->engine_library), narrow(c.runtime + std::wstring(kLibrary)));
    EXPECT_EQ(choice.runtime->runtime_type, c.type);
    EXPECT_EQ(narrow(choice.runtime->data_folder), narrow(c.data));
  }
}

// True only when a single note holds every part; parts spread over different notes don't count.
bool any_note_has(const wv::RuntimeChoice& choice, std::initializer_list<std::string_view> parts) {
  return std::ranges::any_of(choice.notes, [&](const std::string& note) {
    return std::ranges::all_of(parts, [&](auto part) { return note.find(part) != note.npos; });
  });
}

// Every note joined one per line, for failure messages.
std::string all_notes(const wv::RuntimeChoice& choice) {
  std::string out;
  for (const auto& note : choice.notes) out += note + "\n";
  return out;
}

TEST(RuntimeChoice, SaysWhatItIgnoredAndPassedOver) {
  const wv::RuntimeFacts plain{
      .installed = every_channel(), .program_folder = kProgram, .exe_name = kExe};
  // Settings with nothing unusual produce no notes at all.
  EXPECT_TRUE(wv::choose_runtime(plain, kEngines).notes.empty());

  // Garbled values by name and value; a data folder for every program; a library
  // that is there but is no engine, with the check's own reason.
  const wv::RuntimeFacts odd{
      .variables = {{L"WEBVIEW2_RELEASE_CHANNELS", L"beta,dev"},
                    {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"most"}},
      .policies = {policy(Hive::machine, L"UserDataFolder", L"*", L"D:\\shared")},
      .installed = every_channel(),
      .program_folder = kProgram,
      .exe_name = kExe};
  // Refuses the machine's stable library with its own reason and defers to kEngines for the rest.
  // The choice should then move on to the user's stable record, next in order.
  const auto stable_lacks_export =
      [](const std::wstring& library) -> std::expected<void, std::string> {
    if (library.starts_with(kMachineStable)) return std::unexpected("stand-in reason: no export");
    return kEngines(library);
  };
  const auto choice = wv::choose_runtime(odd, stable_lacks_export);
  ASSERT_TRUE(choice.runtime);
  EXPECT_EQ(narrow(choice.runtime->engine_library), narrow(kUserStable + std::wstring(kLibrary)));
  // A garbled value's note names the variable and quotes the value as it was given.
  EXPECT_TRUE(any_note_has(choice, {"WEBVIEW2_RELEASE_CHANNELS", "\"beta,dev\""}))
      << all_notes(choice);
  EXPECT_TRUE(any_note_has(choice, {"WEBVIEW2_CHANNEL_SEARCH_KIND", "\"most\""}))
      << all_notes(choice);
  EXPECT_TRUE(any_note_has(choice, {"UserDataFolder", "*"})) << all_notes(choice);
  // A runtime passed over is named by channel and hive, together with the reason the check gave.
  EXPECT_TRUE(any_note_has(choice, {"the runtime (machine)", "stand-in reason: no export"}))
      << all_notes(choice);

  // A folder given by hand names its source when it is refused.
  const wv::RuntimeFacts edge{
      .policies = {policy(Hive::user, L"BrowserExecutableFolder", kExe, kEdge)},
      .installed = every_channel(),
      .program_folder = kProgram,
      .exe_name = kExe};
  const auto refused = wv::choose_runtime(edge, kEngines);
  // Refused even though every channel is installed: a folder given by hand doesn't fall back to an
  // installed runtime.
  EXPECT_FALSE(refused.runtime);
  EXPECT_TRUE(any_note_has(refused, {"BrowserExecutableFolder", "Edge"})) << all_notes(refused);
}

// ---- The thin layer, on the real system under Wine ----

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Only a value that fits the 1024-wide buffer is remembered. Without one, old_ stays empty and
  // the destructor removes the variable instead of restoring it.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[1024];
    const DWORD n = GetEnvironmentVariableW(name, old, 1024);
    if (n > 0 && n < 1024) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value removes the variable.
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A runtime folder laid out as a runtime's, holding a copy of `library` as its
// engine library; removed with everything in it.
class RuntimeFolder {
 public:
  // The name joins the process id to a per-process counter, so parallel test processes and several
  // folders in one test never share a folder. Errors are swallowed into `error`, which is why the
  // tests check that the library exists before relying on it.
  explicit RuntimeFolder(const std::filesystem::path& library) {
    root_ = std::filesystem::temp_directory_path() /
            ("qb-loader-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count_++));
    std::error_code error;
    std::filesystem::create_directories(root_ / "EBWebView" / "x64", error);
    // The copy lands where root() + kLibrary points, matching the layout the loader looks for.
    std::filesystem::copy_file(library, root_ / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                               error);
  }
  ~RuntimeFolder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  [[nodiscard]] std::wstring root() const { return root_.wstring(); }
  [[nodiscard]] std::wstring library() const { return root_.wstring() + std::wstring(kLibrary); }

 private:
  // Shared by every RuntimeFolder in the process, and incremented once per folder.
  static inline int count_ = 0;
  std::filesystem::path root_;
};

// GetSystemDirectoryW returns the length without the terminating null, so exactly that many
// characters form the folder.
std::filesystem::path system_library(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, n)) / name;
}

// A null module handle gives this test program's own path; the file name is replaced by `name`.
std::filesystem::path beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path() / name;
}

TEST(RuntimeLibrary, WithoutTheCreatingExportIsNoRuntime) {
  // A real library that loads but is no engine.
  const RuntimeFolder fake(system_library(L"version.dll"));
  ASSERT_TRUE(std::filesystem::exists(fake.library()));

  const auto checked = wv::check_engine_library(fake.library());
  // Refused, and the error names the missing export.
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("CreateWebViewEnvironmentWithOptionsInternal"), std::string::npos)
      << checked.error();

  // A file that isn't there gets a different message from one that lacks the export.
  const auto missing = wv::check_engine_library(fake.root() + L"\\nothing.dll");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no engine library"), std::string::npos) << missing.error();

  // Only looked at, never run: a file that is no library, or only the start of the
  // stand-in, is refused without harm.
  const auto stand_in = beside_this_program(L"EmbeddedBrowserWebView.dll");
  std::string head(512, 'x');
  if (std::ifstream in(stand_in, std::ios::binary); in) in.read(head.data(), 512);
  for (const std::string& bytes : {std::string("not a library\n"), head}) {
    const std::wstring path = fake.root() + L"\\broken.dll";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is checked.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
    const auto broken = wv::check_engine_library(path);
    ASSERT_FALSE(broken);
    // Each refusal names the file it looked at.
    EXPECT_NE(broken.error().find("broken.dll"), std::string::npos) << broken.error();
  }

  // Named by hand, it ends in the missing-runtime path with the reason on
  // standard error.
  const ScopedVariable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fake.root());
  // find_runtime reports its reason on standard error, so that stream is captured around the call.
  testing::internal::CaptureStderr();
  const auto found = wv::find_runtime();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(found);
  // The message names the source of the folder and the missing export.
  EXPECT_NE(err.find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << err;
  EXPECT_NE(err.find("CreateWebViewEnvironmentWithOptionsInternal"), std::string::npos) << err;

  // And asked for an environment anyway, it answers with an error, not a crash.
  const auto started = wv::start_environment(
      wv::RuntimeLocation{.engine_library = fake.library(), .runtime_type = 1}, L"", nullptr,
      nullptr);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("CreateWebViewEnvironmentWithOptionsInternal"), std::string::npos)
      << started.error();
}

TEST(RuntimeLibrary, TheStandInIsTakenFromAFolderAndDataFolderGivenByVariables) {
  // The build puts the stand-in runtime beside this program.
  const auto stand_in = beside_this_program(L"EmbeddedBrowserWebView.dll");
  if (!std::filesystem::exists(stand_in)) GTEST_SKIP() << "the stand-in runtime is not built";
  const RuntimeFolder runtime(stand_in);
  EXPECT_TRUE(wv::check_engine_library(runtime.library()));

  const ScopedVariable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.root());
  const ScopedVariable data(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\qb-loader-data");
  const auto found = wv::find_runtime();
  ASSERT_TRUE(found);
  EXPECT_EQ(narrow(found->engine_library), narrow(runtime.library()));
  // A folder from the variable counts as a fixed runtime, type 1.
  EXPECT_EQ(found->runtime_type, 1);
  // The data folder comes back exactly as given in the variable.
  EXPECT_EQ(narrow(found->data_folder), "C:\\qb-loader-data");
}

// Writes a registry value for one test and deletes it after.
class ScopedRegistryValue {
 public:
  // RegSetKeyValueW also creates the key when it is missing. The destructor deletes only the value
  // and leaves the key in place. ok_ records whether the write succeeded, so the test can assert
  // each one.
  ScopedRegistryValue(HKEY root, std::wstring key, std::wstring name, DWORD type, const void* data,
                      DWORD size)
      : root_(root), key_(std::move(key)), name_(std::move(name)) {
    ok_ = RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), type, data, size) == ERROR_SUCCESS;
  }
  ~ScopedRegistryValue() { RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str()); }
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  HKEY root_;
  std::wstring key_, name_;
  bool ok_ = false;
};

// The size is given in bytes and includes the terminating null. Example: "C:\fixed" has 8
// characters, giving (8 + 1) * 2 = 18 bytes. Copies are deleted, so the returned object is built
// in place in the caller's array.
ScopedRegistryValue text_value(HKEY root, const std::wstring& key, const wchar_t* name,
                               const std::wstring& text, DWORD type = REG_SZ) {
  return {root, key,          name,
          type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))};
}

TEST(RuntimeFacts, ReadsTheVariablesPoliciesAndRecordsButNeverTheExtraArguments) {
  // These two variables and the data folder must come back in facts.variables as set.
  const ScopedVariable channels(L"WEBVIEW2_RELEASE_CHANNELS", L"1,2");
  const ScopedVariable preference(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1");
  const ScopedVariable data(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\data");
  // The runtime applies these itself: a loader that took them would pass them twice.
  const ScopedVariable arguments(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--extra");

  // Under a program name of its own, so no other test's choice is touched.
  const std::wstring policies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
  // A program name no other test uses, so these policies can't change another test's choice.
  const wchar_t* program = L"qb-loader-test.exe";
  const DWORD one = 1;
  const ScopedRegistryValue values[] = {
      text_value(HKEY_CURRENT_USER, policies + L"BrowserExecutableFolder", program, L"C:\\fixed"),
      text_value(HKEY_LOCAL_MACHINE, policies + L"UserDataFolder", program, L"%SystemRoot%\\qb",
                 REG_EXPAND_SZ),
      {HKEY_CURRENT_USER, policies + L"ChannelSearchKind", program, REG_DWORD, &one, sizeof one},
      text_value(HKEY_CURRENT_USER, policies + L"AdditionalBrowserArguments", program, L"--extra"),
      text_value(
          HKEY_CURRENT_USER,
          L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
          L"EBWebView", L"C:\\beta\\144.0.3700.1"),
  };
  // A failed write would make every check below meaningless, so each write is asserted first.
  for (const auto& v : values) ASSERT_TRUE(v.ok());

  const auto facts = wv::read_runtime_facts();
  auto variable = [&](const wchar_t* name) -> std::string {
    for (const auto& [n, v] : facts.variables)
      if (n == name) return narrow(v);
    // An absent variable gives "(unset)", so the failure message shows its absence.
    return "(unset)";
  };
  EXPECT_EQ(variable(L"WEBVIEW2_RELEASE_CHANNELS"), "1,2");
  EXPECT_EQ(variable(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"), "1");
  EXPECT_EQ(variable(L"WEBVIEW2_USER_DATA_FOLDER"), "C:\\data");
  // Set above but never read: the runtime applies these arguments itself.
  EXPECT_EQ(variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), "(unset)");

  auto policy_of = [&](const wchar_t* name) -> std::string {
    // Only values for this test's own program name are considered; policies for other programs on
    // the same system are skipped.
    for (const auto& p : facts.policies)
      if (p.policy == name && p.name == program)
        return (p.hive == Hive::machine ? "machine " : "user ") + narrow(p.data);
    return "(none)";
  };
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(policy_of(L"BrowserExecutableFolder"), "user C:\\fixed");
  // %SystemRoot% is expected to expand to the folder GetWindowsDirectoryW reports.
  EXPECT_EQ(policy_of(L"UserDataFolder"), "machine " + narrow(std::wstring(windows, n)) + "\\qb");
  EXPECT_EQ(policy_of(L"ChannelSearchKind"), "user 1");
  EXPECT_EQ(policy_of(L"AdditionalBrowserArguments"), "(none)");

  EXPECT_TRUE(std::ranges::any_of(facts.installed, [](const wv::InstalledChannel& c) {
    return c.channel == Channel::beta && c.hive == Hive::user &&
           c.folder == L"C:\\beta\\144.0.3700.1";
  }));
  // The program's name and folder are read from the running test binary itself.
  EXPECT_EQ(narrow(facts.exe_name), "qb_win32_platform_tests.exe");
  EXPECT_EQ(std::filesystem::path(facts.program_folder), beside_this_program(L"x").parent_path());
}

}  // namespace
