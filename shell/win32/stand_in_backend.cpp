/*
 * Supplies a WebviewBackend whose every call succeeds and does nothing. Its availability is fixed
 * when it is made, either from the registry check in webview2_runtime_registered or from the
 * caller.
 */
#include "shell/win32/stand_in_backend.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace qb::shell::win32 {

bool webview2_runtime_registered() {
  // The runtime's client id with the updater; "pv" is the installed version, absent
  // or "0.0.0.0" when there is none.
  constexpr const wchar_t* kMachine32 =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-"
      L"00C3A9A7E4C5}";
  constexpr const wchar_t* kMachine =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  // Checked in order: the WOW6432Node machine key, the native machine key, then the same native
  // path under the current user. The first usable version wins.
  const std::array<std::pair<HKEY, const wchar_t*>, 3> places{{{HKEY_LOCAL_MACHINE, kMachine32},
                                                               {HKEY_LOCAL_MACHINE, kMachine},
                                                               {HKEY_CURRENT_USER, kMachine}}};
  for (const auto& [root, key] : places) {
    wchar_t version[64] = {};
    // The size is in bytes, 128 for 64 wide characters. A longer value makes RegGetValueW fail,
    // and that place is skipped.
    DWORD size = sizeof(version);
    if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ, nullptr, version, &size) == ERROR_SUCCESS &&
        version[0] != L'\0' && std::wstring_view(version) != L"0.0.0.0")
      return true;
  }
  // Reached when none of the three places holds a non-empty value other than 0.0.0.0.
  return false;
}

namespace {

class StandInBackend final : public WebviewBackend {
 public:
  explicit StandInBackend(bool available) : available_(available) {}
  [[nodiscard]] bool available() const override { return available_; }
  std::expected<std::shared_ptr<EngineEnvironment>, std::string> create_environment(
      const EnvironmentOptions&) override {
    // Returns a new default-constructed environment, so callers that need one get a value and go
    // on to create_webview, which also succeeds.
    return std::make_shared<EngineEnvironment>();
  }
  std::expected<void, std::string> create_webview(EngineEnvironment&, HWND, WebviewSpec,
                                                  WebviewHost&) override {
    return {};
  }
  void resize(const std::string&, int, int) override {}
  std::expected<void, std::string> navigate(const std::string&, const std::string&) override {
    return {};
  }
  std::expected<void, std::string> evaluate_script(const std::string&, const std::string&,
                                                   const std::string&) override {
    return {};
  }
  void close_webview(const std::string&) override {}
  void shutdown() override {}

 private:
  bool available_;
};

}  // namespace

std::unique_ptr<WebviewBackend> make_stand_in_backend() {
  // The registry is read once here, when the backend is made, not on each available() call.
  return std::make_unique<StandInBackend>(webview2_runtime_registered());
}
std::unique_ptr<WebviewBackend> make_stand_in_backend(bool available) {
  return std::make_unique<StandInBackend>(available);
}

}  // namespace qb::shell::win32
