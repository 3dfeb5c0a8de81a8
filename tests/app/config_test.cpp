/*
 * Pins the built-in configuration record: its product fields, its empty security options, the
 * webview installer mode, and a single window whose values the record-to-description tests later
 * translate.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qb::app;

TEST(Configuration, OneMainWindowOpeningTheSignInPage) {
  auto config = quillbrook_configuration();
  EXPECT_EQ(config.productName, "Quillbrook");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "com.quillbrook.app");
  EXPECT_FALSE(config.csp.has_value());
  EXPECT_FALSE(config.freezePrototype);
  EXPECT_TRUE(config.localOriginHeaders.empty());
  EXPECT_TRUE(config.capabilities.empty());
  EXPECT_TRUE(std::holds_alternative<DownloadBootstrapper>(config.webviewInstallMode));
  ASSERT_EQ(config.windows.size(), 1u);

  const WindowRecord& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.title, "Quillbrook");
  EXPECT_EQ(main.width, 1280.0);
  EXPECT_EQ(main.height, 820.0);
  EXPECT_EQ(main.minWidth, 900.0);
  EXPECT_EQ(main.minHeight, 600.0);
  // The optional fields are checked as absent in one expression, so any one of them being set
  // fails it.
  EXPECT_FALSE(main.maxWidth || main.maxHeight || main.x || main.y);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.useHttpsScheme);
  EXPECT_FALSE(main.additionalBrowserArgs || main.proxyUrl || main.dataDirectory || main.userAgent);

  // std::get throws if the window's url is not an ExternalUrl, so the kind is checked too. The
  // address must end in /login and equal login_url() whatever its host is.
  const auto& url = std::get<ExternalUrl>(main.url).url;
  EXPECT_TRUE(url.scheme == "http" || url.scheme == "https");
  EXPECT_EQ(url.pathname(), "/login");
  EXPECT_EQ(url.href(), login_url());
}

}  // namespace
