#include "shell/win32/webview2/loader.hpp"

#include <array>
#include <cwchar>

namespace qb::webview2 {

namespace {

// The updater's ids of the runtime and of the browser channels that can stand in
// for it, most stable first.
constexpr std::array<const wchar_t*, 5> kChannels{
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // the runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // internal
};
constexpr const wchar_t* kClientState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
// Older runtimes cannot serve the interfaces the engine relies on.
constexpr const wchar_t* kMinimumVersion = L"86.0.616.0";
constexpr const wchar_t* kLibrary = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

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

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  if (value.empty()) return std::nullopt;
  return value;
}

bool absolute(std::wstring_view path) {
  return (path.size() >= 2 && path[1] == L':') || path.starts_with(L"\\\\");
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

std::optional<RuntimeLocation> find_runtime() {
  if (auto folder = environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
    std::wstring root = absolute(*folder) ? *folder : program_folder() + L"\\" + *folder;
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    // A folder given by hand is that runtime or nothing: no fallback to another.
    if (!is_file(root + kLibrary)) return std::nullopt;
    return RuntimeLocation{.engine_library = root + kLibrary, .runtime_type = 1};
  }
  for (const wchar_t* channel : kChannels) {
    const std::wstring key = std::wstring(kClientState) + channel;
    // The machine's record lives in the 32-bit view; the user's has one view.
    for (const auto& [root, flags] : {std::pair{HKEY_LOCAL_MACHINE, DWORD{RRF_SUBKEY_WOW6432KEY}},
                                      std::pair{HKEY_CURRENT_USER, DWORD{0}}}) {
      auto folder = read_text(root, key, L"EBWebView", flags);
      if (!folder) continue;
      while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/'))
        folder->pop_back();
      if (!version_at_least(folder_version(*folder), kMinimumVersion)) continue;
      if (!is_file(*folder + kLibrary)) continue;
      return RuntimeLocation{.engine_library = *folder + kLibrary, .runtime_type = 0};
    }
  }
  return std::nullopt;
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
  auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(
      GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return std::unexpected(error_text(HRESULT_FROM_WIN32(GetLastError())));
  // Handed to a runtime already running on the same data folder, as Microsoft's
  // loader does.
  return checked(create(true, runtime.runtime_type,
                        data_folder.empty() ? nullptr : data_folder.c_str(), options, handler));
}

}  // namespace qb::webview2
