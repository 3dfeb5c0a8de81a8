// Reads a built Windows program back, and looks at another program's windows, for
// the checks under Wine. Prints what it finds as "key: value" lines; the check
// scripts compare them with what the program must have.
//
//   qb_win32_readback resources <exe>
//       version strings, fixed version, file type, translation, each icon group's
//       images (order, size, PNG or not) and the manifest's text
//   qb_win32_readback dialog <title> <seconds> [ok]
//       waits for a top-level window with that title, prints its controls' classes
//       and texts and the path of the common-controls library its process loaded,
//       then (with "ok") presses its OK button
//   qb_win32_readback launch <exe> <title> <seconds>
//       starts the program, does "dialog ... ok" on it and prints the program's
//       exit status in full (Wine hands only its low byte to the caller)
//   qb_win32_readback run <exe> <argument> <seconds>
//       runs the program to its end: its exit status in full, and how many
//       windows it showed meanwhile
#include <windows.h>
// After windows.h, which they need:
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/strings.hpp"

namespace {

using qb::shell::win32::narrow;
using qb::shell::win32::widen;

// One line, with line ends shown as "\n" so multi-line texts stay on it.
void print(const char* key, const std::wstring& value) {
  std::string text = narrow(value), out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  std::printf("%s: %s\n", key, out.c_str());
}

int resources(const wchar_t* exe) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
  std::vector<std::uint8_t> info(size);
  if (size == 0 || !GetFileVersionInfoW(exe, 0, size, info.data())) {
    std::printf("error: no version resource\n");
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    std::printf("file-version: %d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
    std::printf("product-version: %d.%d.%d.%d\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    std::printf("file-type: %lu\n", fixed->dwFileType);
  }
  struct Translation {
    WORD language, code_page;
  }* translations = nullptr;
  if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translations), &length)) {
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
      std::printf("translation: 0x%04X 0x%04X\n", translations[i].language,
                  translations[i].code_page);
      wchar_t block[64];
      std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[i].language,
                    translations[i].code_page);
      for (const wchar_t* name :
           {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion",
            L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
        wchar_t* value = nullptr;
        if (VerQueryValueW(info.data(), (std::wstring(block) + name).c_str(),
                           reinterpret_cast<void**>(&value), &length) &&
            value)
          print(narrow(name).c_str(), value);
      }
    }
  }

  HMODULE module =
      LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::printf("error: cannot load %s\n", narrow(exe).c_str());
    return 1;
  }
  // Every icon group: a header, then 14-byte entries naming RT_ICON resources.
  std::vector<WORD> groups;
  EnumResourceNamesW(
      module, MAKEINTRESOURCEW(14),
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        if (IS_INTRESOURCE(name))
          reinterpret_cast<std::vector<WORD>*>(param)->push_back(LOWORD(name));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&groups));
  for (WORD group_id : groups) {
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(group_id), MAKEINTRESOURCEW(14));
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
    WORD count = 0;
    std::memcpy(&count, data + 4, 2);
    std::printf("icon-group: %u images %u\n", group_id, count);
    for (WORD i = 0; i < count; ++i) {
      const std::uint8_t* entry = data + 6 + 14 * i;
      WORD bits = 0, id = 0;
      std::memcpy(&bits, entry + 6, 2);
      std::memcpy(&id, entry + 12, 2);
      const int width = entry[0] ? entry[0] : 256;
      HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
      const auto* image =
          icon ? static_cast<const std::uint8_t*>(LockResource(LoadResource(module, icon)))
               : nullptr;
      const bool png = image && SizeofResource(module, icon) > 8 &&
                       std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0;
      // A PNG's own header holds its true size.
      int png_width = 0;
      if (png) png_width = (image[16] << 24) | (image[17] << 16) | (image[18] << 8) | image[19];
      std::printf("icon: %d bits %u %s %d\n", width, bits, png ? "png" : "bitmap", png_width);
    }
  }
  if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    std::string body(text, SizeofResource(module, manifest));
    std::printf("manifest-begin\n%s\nmanifest-end\n", body.c_str());
  }
  FreeLibrary(module);
  return 0;
}

BOOL CALLBACK print_control(HWND control, LPARAM) {
  wchar_t class_name[128] = {};
  GetClassNameW(control, class_name, 128);
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  if (!IsWindowVisible(control)) return TRUE;
  std::string key = "control " + narrow(class_name);
  if (SendMessageW(control, STM_GETICON, 0, 0) != 0) key += " (icon)";
  print(key.c_str(), text);
  return TRUE;
}

std::wstring loaded_comctl32(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id);
  if (snapshot == INVALID_HANDLE_VALUE) return L"(no module list)";
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  std::wstring found = L"(not loaded)";
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szModule, L"comctl32.dll") == 0) found = entry.szExePath;
  }
  CloseHandle(snapshot);
  return found;
}

int dialog(const wchar_t* title, int seconds, bool press_ok) {
  HWND window = nullptr;
  for (int i = 0; i < seconds * 10 && !window; ++i) {
    window = FindWindowW(nullptr, title);
    if (!window) Sleep(100);
  }
  if (!window) {
    std::printf("error: no window titled %s\n", narrow(title).c_str());
    return 1;
  }
  Sleep(300);  // let it finish laying out its controls
  wchar_t class_name[128] = {};
  GetClassNameW(window, class_name, 128);
  print("window-class", class_name);
  print("title", title);
  EnumChildWindows(window, print_control, 0);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  print("comctl32", loaded_comctl32(process_id));
  std::fflush(stdout);
  if (press_ok) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

// Any visible top-level window of the process: an error box, say.
BOOL CALLBACK count_shown(HWND window, LPARAM param) {
  auto* seen = reinterpret_cast<std::pair<DWORD, int>*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == seen->first && IsWindowVisible(window)) ++seen->second;
  return TRUE;
}

// Runs a program with one argument to its end, at most `seconds`: its exit status,
// and how many windows it showed on the way (none, for a program that must end
// without a word to the user).
int run(const wchar_t* exe, const wchar_t* argument, int seconds) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + std::wstring(exe) + L"\" " + argument;
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("error: cannot start %s\n", narrow(exe).c_str());
    return 1;
  }
  std::pair<DWORD, int> shown{process.dwProcessId, 0};
  for (int waited = 0; waited < seconds * 10; ++waited) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    std::pair<DWORD, int> now{process.dwProcessId, 0};
    EnumWindows(count_shown, reinterpret_cast<LPARAM>(&now));
    shown.second = std::max(shown.second, now.second);
  }
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    std::printf("still running after %d s\n", seconds);
    TerminateProcess(process.hProcess, 1);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("windows-shown: %d\nexit-status: 0x%08lX\n", shown.second, code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

int launch(const wchar_t* exe, const wchar_t* title, int seconds) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("error: cannot start %s\n", narrow(exe).c_str());
    return 1;
  }
  const int shown = dialog(title, seconds, true);
  if (shown != 0) TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit-status: 0x%08lX\n", code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return shown;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"resources") return resources(argv[2]);
  if ((argc == 4 || argc == 5) && std::wstring(argv[1]) == L"dialog")
    return dialog(argv[2], _wtoi(argv[3]), argc == 5 && std::wstring(argv[4]) == L"ok");
  if (argc == 5 && std::wstring(argv[1]) == L"launch")
    return launch(argv[2], argv[3], _wtoi(argv[4]));
  if (argc == 5 && std::wstring(argv[1]) == L"run") return run(argv[2], argv[3], _wtoi(argv[4]));
  std::fprintf(stderr,
               "usage: qb_win32_readback resources <exe> | dialog <title> <seconds> [ok] |"
               " launch <exe> <title> <seconds>\n"
               "       qb_win32_readback run <exe> <argument> <seconds>\n");
  return 2;
}
