#include "app/config.hpp"

#include "app/build_config.hpp"
#include "base/fatal.hpp"

namespace qb::app {

std::string_view login_url() {
  return build::kLoginUrl;
}

WindowRecord main_window_record() {
  WindowRecord main;
  main.label = "main";
  main.title = "Quillbrook";
  main.width = 1280;
  main.height = 820;
  main.minWidth = 900;
  main.minHeight = 600;
  auto target = url::parse(login_url());
  // The build refuses anything but an absolute http(s) address, so this only trips
  // if the two checks ever disagree.
  if (!target || (target->scheme != "http" && target->scheme != "https")) {
    fatal("the compiled-in sign-in address is not an absolute http(s) URL");
  }
  main.url = ExternalUrl{*target};
  return main;
}

ConfigurationRecord quillbrook_configuration() {
  ConfigurationRecord config;
  config.productName = "Quillbrook";
  config.version = "1.0.0";
  config.identifier = "com.quillbrook.app";
  config.windows = {main_window_record()};
  config.freezePrototype = false;
  config.webviewInstallMode = DownloadBootstrapper{.silent = true};
  config.frontendDist = "../public";
  return config;
}

}  // namespace qb::app
