/*
 * Builds the browser's argument list and the address its first app window opens on. Window titles
 * become a percent-encoded data: page, and webview addresses are kept only when they are plain
 * http or https. app_window_url chooses between the webview's own address and that boot page.
 * browser_command_line joins fixed switches, the environment's words, window geometry, switches
 * for running as root, extra arguments, one merged host-resolver rule and, last, --app.
 */
#include "shell/chromium/command_line.hpp"

#include <cmath>
#include <sstream>

#include "base/html.hpp"
#include "base/url.hpp"
#include "shell/custom_protocols.hpp"

namespace qb::shell::chromium {

namespace {

// Letters, digits and < > / - . _ pass through; every other byte becomes % and two uppercase hex
// digits, so a space gives %20 and each byte of a UTF-8 character is encoded on its own.
std::string percent_encode_data(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<' ||
        c == '>' || c == '/' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits, then low four: the byte 0x3D is written "%3D".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string pixels(double logical) {
  // Rounds halves away from zero: 799.5 gives "800".
  return std::to_string(std::lround(logical));
}

}  // namespace

std::string boot_url(std::string_view title) {
  // The title is HTML-escaped first, so it cannot end the title element early.
  return "data:text/html," +
         percent_encode_data("<!doctype html><title>" + html::escape(title) + "</title>");
}

std::string web_address(std::string_view url) {
  auto parsed = qb::url::parse(url);
  // Parse failures and other schemes give an empty string, which app_window_url reads as "use the
  // boot page".
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return {};
  return parsed->href();
}

std::string app_window_url(const ViewDesc& first) {
  const std::string url = web_address(first.webview.url);
  // A match for either value of protocol_for's third argument counts as one of the shell's own
  // hosts.
  const bool ours = protocol_for(first.page.protocols, url, false) != nullptr ||
                    protocol_for(first.page.protocols, url, true) != nullptr;
  if (url.empty() || ours || first.webview.user_agent) return boot_url(first.window.title);
  return url;
}

std::vector<std::string> browser_command_line(const EnvironmentOptions& environment,
                                              const WindowDesc& first_window,
                                              const LaunchSettings& settings) {
  std::vector<std::string> args{
      "--remote-debugging-pipe", "--user-data-dir=" + settings.profile.string(),
      "--no-first-run",          "--no-default-browser-check",
      "--class=Quillbrook",
  };
  // Split on whitespace only: each space-separated word becomes one argument.
  std::istringstream words(environment.browser_arguments);
  for (std::string word; words >> word;) args.push_back(word);
  if (!environment.language.empty()) args.push_back("--lang=" + environment.language);
  if (!environment.browser_extensions) args.push_back("--disable-extensions");
  args.push_back("--window-size=" + pixels(first_window.width) + "," + pixels(first_window.height));
  // A position is given only when both coordinates are set.
  if (first_window.x && first_window.y)
    args.push_back("--window-position=" + pixels(*first_window.x) + "," + pixels(*first_window.y));
  if (settings.as_root) {
    // --test-type hides the warning bar that --no-sandbox would show.
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  for (const auto& a : settings.extra_args) args.push_back(a);
  if (!settings.own_hosts.empty()) {
    // The browser reads one list of rules, the last given; rules given elsewhere join
    // ours, after them, since the first rule for a host wins.
    constexpr std::string_view key = "--host-resolver-rules=";
    std::string rules;
    for (const auto& host : settings.own_hosts)
      rules += (rules.empty() ? "" : ", ") + std::string("MAP ") + host + " ~NOTFOUND";
    std::erase_if(args, [&](const std::string& a) {
      if (!a.starts_with(key)) return false;
      if (a.size() > key.size()) rules += ", " + a.substr(key.size());
      return true;
    });
    args.push_back(std::string(key) + rules);
  }
  // Always the last switch; with no app_url the window opens on the boot page.
  args.push_back("--app=" +
                 (settings.app_url.empty() ? boot_url(first_window.title) : settings.app_url));
  return args;
}

}  // namespace qb::shell::chromium
