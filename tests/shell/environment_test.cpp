/*
 * Tests the shell's environment helpers: how browser arguments are built from a webview
 * description, where the profile data folder lives and how it is created, which user language the
 * locale variables give, and where downloads go. Each helper reads variables through an EnvLookup
 * rather than the process environment, so env_of serves a fixed map and the cases do not depend on
 * the machine running them. Only the Windows data-folder test touches the real LOCALAPPDATA
 * variable, and it puts the old value back afterwards. with_proxy turns proxy text into a
 * WebviewDesc, so the proxy cases share one setup.
 */
#include "shell/environment.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "base/path.hpp"
#include "shell/window.hpp"

namespace qb::shell {
namespace {

// The map is moved into the lambda, so the lookup owns its variables and outlives the caller's
// map. A name absent from the map yields nullopt, which stands for an unset variable.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map's comparator is plain std::less<std::string>, so find needs a std::string and cannot
    // take the string_view directly.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

WebviewDesc with_proxy(std::string_view proxy) {
  WebviewDesc w;
  auto parsed = url::parse(proxy);
  // Proxy text that does not parse fails the test and leaves the webview without a proxy, so a
  // typo in a table cannot quietly test the no-proxy case instead.
  EXPECT_TRUE(parsed.has_value()) << proxy;
  if (parsed) w.proxy = *parsed;
  return w;
}

// The arguments a webview gets when it brings none of its own; every expected proxy result below
// starts with them.
constexpr std::string_view kFixed =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

TEST(BrowserArguments, FixedArgumentsAndProxy) {
  // A default description has no proxy, so the result is exactly the fixed arguments with no
  // --proxy-server switch.
  EXPECT_EQ(browser_arguments(WebviewDesc{}).value(), kFixed);
  const std::pair<std::string_view, std::string_view> proxies[] = {
      {"http://proxy.local:3128", "http://proxy.local:3128"},
      {"socks5://h:1080", "socks5://h:1080"},
      // Without a port the scheme's usual one: a switch without one means no proxy.
      {"http://proxy.local", "http://proxy.local:80"},
      {"http://proxy.local:80", "http://proxy.local:80"},
      {"socks5://h", "socks5://h:1080"},
      {"socks5://h:9050", "socks5://h:9050"},
  };
  for (auto [proxy, switch_value] : proxies)
    EXPECT_EQ(browser_arguments(with_proxy(proxy)).value(),
              std::string(kFixed) + " --proxy-server=" + std::string(switch_value))
        << proxy;

  // Given arguments are used exactly: no proxy is added to them.
  auto own = with_proxy("http://proxy.local:3128");
  own.additional_browser_args = "--lang=de";
  // The expected text is only "--lang=de", so the fixed arguments are dropped as well as the
  // proxy.
  EXPECT_EQ(browser_arguments(own).value(), "--lang=de");

  // A bad proxy is refused with or without arguments of the webview's own.
  for (auto bad : {"https://proxy.local:443", "ftp://proxy.local", "socks5:h"}) {
    // Both branches must give the same error, so a bad proxy is rejected even when own arguments
    // would otherwise have left it out of the result.
    for (bool own_args : {false, true}) {
      auto w = with_proxy(bad);
      if (own_args) w.additional_browser_args = "--lang=de";
      auto r = browser_arguments(w);
      ASSERT_FALSE(r.has_value()) << bad;
      EXPECT_EQ(r.error(), "Invalid proxy url");
    }
  }
}

#if defined(_WIN32)
TEST(DataFolder, IsTheKnownFolderWhateverLocalAppDataSays) {
  // The profile holds the user's sign-in: a dropped or changed variable must not
  // move it, nor stop the program.
  const auto known = local_app_data_folder(env_of({}));
  ASSERT_TRUE(known.has_value()) << known.error();
  EXPECT_TRUE(path::is_absolute(*known)) << *known;
  EXPECT_EQ(local_app_data_folder(env_of({{"LOCALAPPDATA", "C:\\elsewhere"}})), known);
  wchar_t saved[MAX_PATH] = {};
  const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
  // Passing nullptr to SetEnvironmentVariableW deletes the variable, so both a changed value and a
  // removed one are checked against the known folder.
  for (const wchar_t* value : {L"C:\\elsewhere", static_cast<const wchar_t*>(nullptr)}) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    EXPECT_EQ(local_app_data_folder(process_env()), known);
  }
  SetEnvironmentVariableW(L"LOCALAPPDATA", had ? saved : nullptr);

  WebviewDesc r;
  // Three rules of data_folder. An empty data_directory gives base\identifier, an absolute one is
  // used as it stands, and a relative one such as "second" is joined under base\identifier.
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "C:\\d"), "C:\\d\\com.quillbrook.app");
  r.data_directory = "D:\\elsewhere\\profile";
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "C:\\d"), "D:\\elsewhere\\profile");
  r.data_directory = "second";
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "C:\\d"), "C:\\d\\com.quillbrook.app\\second");
}
#else
// XDG_DATA_HOME wins when it is an absolute path. Otherwise the folder is HOME plus .local/share,
// and with neither set there is no folder at all.
TEST(DataFolder, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(
      local_app_data_folder(env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}})).value(),
      "/x/data");
  // A relative or empty value is not a valid base directory and is ignored.
  EXPECT_EQ(local_app_data_folder(env_of({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}})).value(),
            "/home/u/.local/share");
  EXPECT_EQ(local_app_data_folder(env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}})).value(),
            "/home/u/.local/share");
  // With no HOME to fall back on there is no folder, so the result is an error, not a guessed
  // path.
  EXPECT_FALSE(local_app_data_folder(env_of({})).has_value());

  WebviewDesc r;
  // These are the same three data_folder rules as on Windows, with '/' as the separator.
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "/d"), "/d/com.quillbrook.app");
  r.data_directory = "/elsewhere/profile";
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "/d"), "/elsewhere/profile");
  r.data_directory = "second";
  EXPECT_EQ(data_folder(r, "com.quillbrook.app", "/d"), "/d/com.quillbrook.app/second");
}
#endif

TEST(DataFolder, IsCreatedWithItsParentsOrTheErrorIsReturned) {
  // The random suffix keeps concurrent runs out of each other's folders, and remove_all clears
  // anything a crashed earlier run left behind.
  auto base = std::filesystem::temp_directory_path() /
              ("qb-shell-test-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(base);
  auto nested = base / "a" / "b" / "com.quillbrook.app";
  // ensure_folder has to create the missing "a" and "b" parents along with the last folder.
  ASSERT_TRUE(ensure_folder(nested.string()).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(ensure_folder(nested.string()).has_value());  // already there

  // A regular file now sits where a folder is asked for, and also above the "sub" path asked for
  // at 131.
  std::ofstream(base / "file") << "x";
  auto blocked = ensure_folder((base / "file").string());
  ASSERT_FALSE(blocked.has_value());
  // The error text has to name the path that failed, so a user can find the obstruction.
  EXPECT_NE(blocked.error().find((base / "file").string()), std::string::npos) << blocked.error();
  auto below_file = ensure_folder((base / "file" / "sub").string());
  EXPECT_FALSE(below_file.has_value());
  std::filesystem::remove_all(base);
}

TEST(Environment, LanguageAndDownloadsFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string language;
  };
  // Cases read from these rows: LC_ALL or LC_MESSAGES is taken over LANG, and the charset after
  // '.' and the modifier after '@' are cut. '_' becomes '-', as in "de_AT.UTF-8" giving "de-AT",
  // and "C", "POSIX", text with a space, or no variable give "".
  const Case cases[] = {
      {{{"LANG", "de_AT.UTF-8"}}, "de-AT"},
      {{{"LANG", "fr"}}, "fr"},
      {{{"LC_ALL", "pt_BR"}, {"LANG", "de_DE"}}, "pt-BR"},
      {{{"LC_MESSAGES", "sv_SE@euro"}, {"LANG", "de_DE"}}, "sv-SE"},
      {{{"LANG", "C.UTF-8"}}, ""},
      {{{"LANG", "POSIX"}}, ""},
      {{{"LANG", "x y"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(user_language(env_of(c.env)), c.language);

#if !defined(_WIN32)  // the Linux engine's downloads; the Windows engine keeps its own
  // XDG_DOWNLOAD_DIR wins when set. Otherwise the folder is HOME/Downloads, and with neither set
  // the result is an error.
  EXPECT_EQ(downloads_folder(env_of({{"HOME", "/home/u"}})).value(), "/home/u/Downloads");
  EXPECT_EQ(downloads_folder(env_of({{"XDG_DOWNLOAD_DIR", "/dl"}, {"HOME", "/home/u"}})).value(),
            "/dl");
  EXPECT_FALSE(downloads_folder(env_of({})).has_value());
#endif
}

}  // namespace
}  // namespace qb::shell
