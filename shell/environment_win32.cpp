#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include "shell/environment.hpp"
#include "shell/win32/strings.hpp"

namespace qb::shell {

using win32::system_message;
using win32::widen;

std::expected<std::string, std::string> local_app_data_folder(const EnvLookup&) {
  // FOLDERID_LocalAppData, spelled out so no import library is needed for it.
  static constexpr GUID kLocalAppData{
      0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
  PWSTR found = nullptr;
  // Not verified: a folder the user has not made yet is still where it belongs,
  // and ensure_folder makes it.
  const HRESULT hr = SHGetKnownFolderPath(kLocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &found);
  std::string folder = SUCCEEDED(hr) && found ? win32::narrow(found) : std::string();
  CoTaskMemFree(found);
  if (folder.empty())
    return std::unexpected("the local application-data folder cannot be found: " +
                           system_message(static_cast<unsigned long>(hr)));
  return folder;
}

std::expected<void, std::string> ensure_folder(const std::string& folder) {
  const std::wstring target = widen(folder);
  DWORD refused = 0;  // a level the system would not let us look at or make
  // Each level in turn from the root; the ones that are there already are passed.
  // A network path's server and share are its root: start after them.
  std::size_t start = 0;
  if (target.size() >= 2 && (target[0] == L'\\' || target[0] == L'/') &&
      (target[1] == L'\\' || target[1] == L'/')) {
    start = target.find_first_of(L"\\/", 2);
    if (start != std::wstring::npos) start = target.find_first_of(L"\\/", start + 1);
    if (start == std::wstring::npos) start = target.size();
  }
  for (std::size_t at = start + 1; at <= target.size(); ++at) {
    if (at < target.size() && target[at] != L'\\' && target[at] != L'/') continue;
    const std::wstring level = target.substr(0, at);
    if (level.empty() || level.back() == L':' || level.back() == L'\\' || level.back() == L'/')
      continue;  // a root, or a run of separators
    if (!CreateDirectoryW(level.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      // A level that exists but may not be made (a drive root, another user's
      // folder) is no failure by itself; the folder itself decides below.
      if (error == ERROR_ACCESS_DENIED)
        refused = error;
      else if (error != ERROR_ALREADY_EXISTS)
        return std::unexpected(system_message(error) + ": " + folder);
    }
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::unexpected(system_message(refused ? refused : GetLastError()) + ": " + folder);
  // A file of that name in the way.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(std::string("Not a directory: ") + folder);
  return {};
}

}  // namespace qb::shell
