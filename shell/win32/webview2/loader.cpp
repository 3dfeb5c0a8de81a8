#include "shell/win32/webview2/loader.hpp"

#include <windows.h>
// After windows.h, which it needs:
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <span>

#include "shell/win32/strings.hpp"

namespace qb::webview2 {

namespace {

using shell::win32::narrow;

struct ChannelInfo {
  Channel channel;
  const wchar_t* id;  // the updater's id
  const char* name;
  unsigned flag;  // its bit in a release-channel set
};
// Most stable first.
constexpr std::array<ChannelInfo, 5> kChannels{{
    {Channel::stable, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "the runtime", 0x1},
    {Channel::beta, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "beta", 0x2},
    {Channel::dev, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "dev", 0x4},
    {Channel::canary, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "canary", 0x8},
    {Channel::internal, L"{BE59E8FD-089A-411B-A3B0-051D9E417818}", "internal", 0x10},
}};
constexpr unsigned kEveryChannel = 0x1F;

constexpr const wchar_t* kClientState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
// Older runtimes cannot serve the interfaces the engine relies on.
constexpr const wchar_t* kMinimumVersion = L"86.0.616.0";
constexpr const wchar_t* kLibrary = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const char* kCreateExport = "CreateWebViewEnvironmentWithOptionsInternal";

constexpr const wchar_t* kBrowserFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr const wchar_t* kDataFolderVariable = L"WEBVIEW2_USER_DATA_FOLDER";
constexpr const wchar_t* kChannelsVariable = L"WEBVIEW2_RELEASE_CHANNELS";
constexpr const wchar_t* kSearchKindVariable = L"WEBVIEW2_CHANNEL_SEARCH_KIND";
constexpr const wchar_t* kPreferenceVariable = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
constexpr const wchar_t* kBrowserFolderPolicy = L"BrowserExecutableFolder";
constexpr const wchar_t* kDataFolderPolicy = L"UserDataFolder";
constexpr const wchar_t* kChannelsPolicy = L"ReleaseChannels";
constexpr const wchar_t* kSearchKindPolicy = L"ChannelSearchKind";
constexpr const wchar_t* kPreferencePolicy = L"ReleaseChannelPreference";
// The extra browser arguments' variable and policy are deliberately absent: the
// runtime applies those itself, and adding them here would pass them twice.
constexpr std::array kVariables{kBrowserFolderVariable, kDataFolderVariable, kChannelsVariable,
                                kSearchKindVariable, kPreferenceVariable};
constexpr std::array kPolicyNames{kBrowserFolderPolicy, kDataFolderPolicy, kChannelsPolicy,
                                  kSearchKindPolicy, kPreferencePolicy};

// Variable, value and registry names are compared as Windows does: without case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

const char* hive_name(Hive hive) {
  return hive == Hive::machine ? "machine" : "user";
}

// A value given for a setting, and where it came from (for the notes).
struct Given {
  std::wstring value;
  std::string source;
};

// The values given for one setting, strongest first: its variables in order, then
// per hive (machine first) its policies in order, each for the app id, the file
// name, and "*" when `any_program` allows it. Empty values count as unset.
std::vector<Given> given(const RuntimeFacts& facts, std::span<const wchar_t* const> variables,
                         std::span<const wchar_t* const> policies, bool any_program,
                         std::vector<std::string>& notes) {
  std::vector<Given> out;
  for (const wchar_t* variable : variables)
    for (const auto& [name, value] : facts.variables)
      if (same_name(name, variable) && !value.empty()) out.push_back({value, narrow(variable)});
  for (const Hive hive : {Hive::machine, Hive::user}) {
    for (const wchar_t* policy : policies) {
      for (const std::wstring_view program :
           {std::wstring_view(facts.app_id), std::wstring_view(facts.exe_name),
            std::wstring_view(L"*")}) {
        if (program.empty()) continue;
        for (const PolicyValue& p : facts.policies) {
          if (p.hive != hive || !same_name(p.policy, policy) || !same_name(p.name, program) ||
              p.data.empty())
            continue;
          std::string source = std::string("the ") + hive_name(hive) + " policy " + narrow(policy) +
                               " for " + narrow(program);
          if (program == L"*" && !any_program) {
            notes.push_back("ignored " + source + ": it is only honoured for a named program");
            continue;
          }
          out.push_back({p.data, std::move(source)});
        }
      }
    }
  }
  return out;
}

// A number as a variable or a policy writes it: decimal, or hexadecimal after 0x.
std::optional<unsigned long> parse_number(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  unsigned base = 10;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 8) return std::nullopt;
  unsigned long value = 0;
  for (const wchar_t c : text) {
    unsigned digit = 0;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<unsigned>(c - L'0');
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = static_cast<unsigned>(c - L'a' + 10);
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = static_cast<unsigned>(c - L'A' + 10);
    else
      return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// A set of release channels as administrators write it: channel numbers separated by
// commas, 0 the runtime, 1 beta, 2 dev, 3 canary ("0,2"). A number that names no
// channel is dropped; a list with no channel left, or anything else, is no set at all.
std::optional<unsigned> parse_channels(std::wstring_view text) {
  unsigned set = 0;
  for (;;) {
    const auto comma = text.find(L',');
    const auto value = parse_number(text.substr(0, comma));
    if (!value) return std::nullopt;
    if (*value <= 3) set |= 1u << *value;
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (set == 0) return std::nullopt;
  return set;
}

// 0: most stable first; 1: least stable first.
std::optional<bool> parse_least_stable_first(std::wstring_view text) {
  const auto value = parse_number(text);
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

// The first value that makes sense; each one before it is noted as ignored.
template <class Parse>
auto first_valid(const std::vector<Given>& values, Parse parse, const char* expected,
                 std::vector<std::string>& notes) -> decltype(parse(std::wstring_view())) {
  for (const Given& g : values) {
    if (auto parsed = parse(g.value)) return parsed;
    notes.push_back("ignored " + g.source + " \"" + narrow(g.value) + "\": not " + expected);
  }
  return std::nullopt;
}

std::wstring without_trailing_separators(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool absolute(std::wstring_view path) {
  return (path.size() >= 2 && path[1] == L':') || path.starts_with(L"\\\\") ||
         path.starts_with(L"//");
}

// Edge's own installation is a browser, not a runtime a program may run on.
bool inside_browser_installation(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return (path + L"\\").find(L"\\edge\\application\\") != std::wstring::npos;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> read_text(HKEY root, const std::wstring& key, const wchar_t* name,
                                      DWORD flags) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | flags, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | flags, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(std::wcslen(value.c_str()));
  return value;
}

// A policy value as text: strings as they are (expanded when written to be), a
// number as its decimal digits; other kinds are not policies' and are skipped.
std::optional<std::wstring> policy_text(DWORD type, const BYTE* data, DWORD size) {
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, data, sizeof number);
    return std::to_wstring(number);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  text.resize(std::wcslen(text.c_str()));
  if (type == REG_SZ) return text;
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring expanded(needed, L'\0');
  expanded.resize(ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed));
  expanded.resize(std::wcslen(expanded.c_str()));
  return expanded;
}

// Every value of one policy's key in one hive: the program a value is for is
// picked later, with the other facts.
void read_policy(HKEY root, Hive hive, const wchar_t* policy, std::vector<PolicyValue>& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, (std::wstring(kPolicies) + policy).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  DWORD longest_name = 0, longest_data = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &longest_name, &longest_data, nullptr, nullptr) == ERROR_SUCCESS) {
    std::wstring name(longest_name + 1, L'\0');
    std::vector<BYTE> data(longest_data + sizeof(wchar_t));
    for (DWORD i = 0;; ++i) {
      DWORD name_size = static_cast<DWORD>(name.size());
      DWORD data_size = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LSTATUS status =
          RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
      if (status == ERROR_NO_MORE_ITEMS) break;
      // A value that grew since the key was measured is passed over.
      if (status != ERROR_SUCCESS) continue;
      if (auto text = policy_text(type, data.data(), data_size))
        out.push_back({.hive = hive,
                       .policy = policy,
                       .name = std::wstring(name.data(), name_size),
                       .data = std::move(*text)});
    }
  }
  RegCloseKey(key);
}

std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The app id the process set for itself, or was started with, if any. Setting one
// goes through shell32 (or shcore, which it hands the call to), or through the
// starting process's STARTF_TITLEISAPPID. With neither library loaded and no such
// start there is none, and asking would load shell32 before the first window for
// nothing.
std::wstring explicit_app_id() {
  STARTUPINFOW start{};
  start.cb = sizeof(start);
  GetStartupInfoW(&start);
  HMODULE shell32 = GetModuleHandleW(L"shell32.dll");
  if (shell32 == nullptr && GetModuleHandleW(L"shcore.dll") == nullptr &&
      (start.dwFlags & STARTF_TITLEISAPPID) == 0)
    return {};
  if (shell32 == nullptr)
    shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using AppIdFn = HRESULT(WINAPI*)(PWSTR*);
  const auto get_app_id = shell32
                              ? reinterpret_cast<AppIdFn>(reinterpret_cast<void*>(GetProcAddress(
                                    shell32, "GetCurrentProcessExplicitAppUserModelID")))
                              : nullptr;
  if (get_app_id == nullptr) return {};
  PWSTR app_id = nullptr;
  std::wstring id;
  if (SUCCEEDED(get_app_id(&app_id)) && app_id != nullptr) id = app_id;
  CoTaskMemFree(app_id);
  return id;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::wstring_view folder_version(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
    folder.remove_suffix(1);
  const auto cut = folder.find_last_of(L"\\/");
  return cut == std::wstring_view::npos ? folder : folder.substr(cut + 1);
}

bool version_at_least(std::wstring_view version, std::wstring_view minimum) {
  auto parse = [](std::wstring_view text, std::array<unsigned long, 4>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto dot = text.find(L'.');
      const std::wstring_view part = text.substr(0, dot);
      if (part.empty() || part.size() > 9) return false;
      unsigned long value = 0;
      for (wchar_t c : part) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
      }
      parts[i] = value;
      if ((dot == std::wstring_view::npos) != (i == parts.size() - 1)) return false;
      if (dot != std::wstring_view::npos) text.remove_prefix(dot + 1);
    }
    return true;
  };
  std::array<unsigned long, 4> have{}, need{};
  return parse(version, have) && parse(minimum, need) && have >= need;
}

RuntimeChoice choose_runtime(const RuntimeFacts& facts, const EngineCheck& holds_engine) {
  RuntimeChoice out;
  auto& notes = out.notes;
  const std::array data_variables{kDataFolderVariable};
  const std::array data_policies{kDataFolderPolicy};
  // A data folder for every program would have them all share one profile.
  const auto data_folders = given(facts, data_variables, data_policies, false, notes);
  const std::wstring data_folder = data_folders.empty() ? L"" : data_folders.front().value;

  const std::array browser_variables{kBrowserFolderVariable};
  const std::array browser_policies{kBrowserFolderPolicy};
  if (const auto folders = given(facts, browser_variables, browser_policies, true, notes);
      !folders.empty()) {
    // A folder given by hand is that runtime or nothing: no fallback to another.
    const auto& [folder, source] = folders.front();
    const std::wstring root = without_trailing_separators(
        absolute(folder) ? folder : facts.program_folder + L"\\" + folder);
    if (inside_browser_installation(root)) {
      notes.push_back(source + " names " + narrow(root) +
                      ", inside the Edge browser's own installation, which is no runtime");
      return out;
    }
    const std::wstring library = root + kLibrary;
    if (auto usable = holds_engine(library); !usable) {
      notes.push_back(source + ": " + usable.error());
      return out;
    }
    out.runtime =
        RuntimeLocation{.engine_library = library, .runtime_type = 1, .data_folder = data_folder};
    return out;
  }

  const std::array channel_variables{kChannelsVariable};
  const std::array channel_policies{kChannelsPolicy};
  const unsigned allowed =
      first_valid(given(facts, channel_variables, channel_policies, true, notes), parse_channels,
                  "a list of release channels (0 the runtime, 1 beta, 2 dev, 3 canary, separated "
                  "by commas)",
                  notes)
          .value_or(kEveryChannel);
  const std::array order_variables{kSearchKindVariable, kPreferenceVariable};
  const std::array order_policies{kSearchKindPolicy, kPreferencePolicy};
  const bool least_stable_first =
      first_valid(given(facts, order_variables, order_policies, true, notes),
                  parse_least_stable_first, "0 (most stable first) or 1 (least stable first)",
                  notes)
          .value_or(false);

  std::vector<const ChannelInfo*> order;
  for (const ChannelInfo& channel : kChannels)
    if (allowed & channel.flag) order.push_back(&channel);
  if (least_stable_first) std::ranges::reverse(order);

  for (const ChannelInfo* channel : order) {
    for (const Hive hive : {Hive::machine, Hive::user}) {
      for (const InstalledChannel& installed : facts.installed) {
        if (installed.channel != channel->channel || installed.hive != hive) continue;
        const std::wstring folder = without_trailing_separators(installed.folder);
        const std::string where = std::string(channel->name) + " (" + hive_name(hive) + ")";
        if (!version_at_least(folder_version(folder), kMinimumVersion)) {
          notes.push_back("passed over " + where + " at " + narrow(folder) +
                          ": not a version of at least 86.0.616.0");
          continue;
        }
        const std::wstring library = folder + kLibrary;
        if (auto usable = holds_engine(library); !usable) {
          notes.push_back("passed over " + where + ": " + usable.error());
          continue;
        }
        out.runtime = RuntimeLocation{
            .engine_library = library, .runtime_type = 0, .data_folder = data_folder};
        return out;
      }
    }
  }
  return out;
}

RuntimeFacts read_runtime_facts() {
  RuntimeFacts facts;
  for (const wchar_t* name : kVariables)
    if (auto value = environment_variable(name)) facts.variables.emplace_back(name, *value);
  for (const auto& [root, hive] :
       {std::pair{HKEY_LOCAL_MACHINE, Hive::machine}, std::pair{HKEY_CURRENT_USER, Hive::user}})
    for (const wchar_t* policy : kPolicyNames) read_policy(root, hive, policy, facts.policies);
  for (const ChannelInfo& channel : kChannels) {
    const std::wstring key = std::wstring(kClientState) + channel.id;
    // The machine's record lives in the 32-bit view; the user's has one view.
    for (const auto& [root, hive, flags] :
         {std::tuple{HKEY_LOCAL_MACHINE, Hive::machine, DWORD{RRF_SUBKEY_WOW6432KEY}},
          std::tuple{HKEY_CURRENT_USER, Hive::user, DWORD{0}}})
      if (auto folder = read_text(root, key, L"EBWebView", flags))
        facts.installed.push_back({.channel = channel.channel, .hive = hive, .folder = *folder});
  }
  const std::wstring path = module_path();
  const auto cut = path.find_last_of(L"\\/");
  facts.program_folder = cut == std::wstring::npos ? L"." : path.substr(0, cut);
  facts.exe_name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  facts.app_id = explicit_app_id();
  return facts;
}

namespace {

// Whether the library image mapped at `base` (`size` bytes) is a 64-bit x64 DLL
// that exports `name`. Every offset is checked against the image before it is read.
bool exports_function(const unsigned char* base, std::size_t size, const char* name) {
  auto fits = [size](std::size_t at, std::size_t n) { return at <= size && n <= size - at; };
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!fits(0, sizeof(*dos)) || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto nt_at = static_cast<std::size_t>(dos->e_lfanew);
  if (dos->e_lfanew < 0 || !fits(nt_at, sizeof(IMAGE_NT_HEADERS64))) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + nt_at);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64 ||
      (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0 ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
    return false;
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!fits(entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY))) return false;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  if (!fits(exports->AddressOfNames, std::size_t{exports->NumberOfNames} * sizeof(DWORD)))
    return false;
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const std::size_t length = std::strlen(name);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    if (fits(names[i], length + 1) && std::memcmp(base + names[i], name, length + 1) == 0)
      return true;
  return false;
}

}  // namespace

std::expected<void, std::string> check_engine_library(const std::wstring& library) {
  if (!is_file(library)) return std::unexpected("no engine library at " + narrow(library));
  // Mapped as an image, but not run: its imports and start-up code are the
  // environment's to load, once the window is on the screen. A real load here
  // would pull in the engine library's whole chain of system libraries first.
  HMODULE mapped = LoadLibraryExW(library.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  if (mapped == nullptr) {
    const HRESULT why = HRESULT_FROM_WIN32(GetLastError());
    return std::unexpected(narrow(library) + " cannot be loaded: " + error_text(why));
  }
  // The handle of a library mapped this way carries flags in its low bits.
  const auto* base = reinterpret_cast<const unsigned char*>(
      reinterpret_cast<std::uintptr_t>(mapped) & ~std::uintptr_t{3});
  // What can be read of it: the readable pages mapped in one piece from its start.
  std::size_t size = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const unsigned char* at = base;
       VirtualQuery(at, &region, sizeof(region)) != 0 && region.AllocationBase == base &&
       region.State == MEM_COMMIT && (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0;
       at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize)
    size = static_cast<std::size_t>(static_cast<const unsigned char*>(region.BaseAddress) +
                                    region.RegionSize - base);
  const bool holds = exports_function(base, size, kCreateExport);
  FreeLibrary(mapped);
  if (!holds)
    return std::unexpected(narrow(library) + " has no " + kCreateExport +
                           " export, so it is no runtime's engine library");
  return {};
}

std::optional<RuntimeLocation> find_runtime() {
  RuntimeChoice choice = choose_runtime(read_runtime_facts(), check_engine_library);
  for (const std::string& note : choice.notes)
    std::fprintf(stderr, "quillbrook: WebView2 runtime: %s\n", note.c_str());
  return std::move(choice.runtime);
}

std::expected<void, std::string> start_environment(const RuntimeLocation& runtime,
                                                   const std::wstring& data_folder,
                                                   Unknown* options, Unknown* handler) {
  // The runtime library stays loaded for the life of the process: the environment
  // and every object it makes live in it.
  HMODULE library =
      LoadLibraryExW(runtime.engine_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) return std::unexpected(error_text(HRESULT_FROM_WIN32(GetLastError())));
  using CreateFn = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, Unknown*, Unknown*);
  auto create =
      reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(library, kCreateExport)));
  if (create == nullptr)
    return std::unexpected(narrow(runtime.engine_library) + " has no " + kCreateExport +
                           " export, so it is no runtime's engine library");
  const std::wstring& folder = runtime.data_folder.empty() ? data_folder : runtime.data_folder;
  // Handed to a runtime already running on the same data folder, as Microsoft's
  // loader does.
  return checked(create(true, runtime.runtime_type, folder.empty() ? nullptr : folder.c_str(),
                        options, handler));
}

}  // namespace qb::webview2
