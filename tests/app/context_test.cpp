/*
 * Builds the application context once and checks every member it hands out: package info,
 * configuration, default icon, asset bundle and access data.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationContext, HoldsEveryMember) {
  auto ctx = qb::app::build_context();
  const auto& pkg = ctx->package_info();
  EXPECT_EQ(pkg.name, "Quillbrook");
  EXPECT_EQ(pkg.version, (qb::app::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(pkg.authors, "Quillbrook");
  EXPECT_EQ(pkg.description, "Quillbrook ERP/POS desktop app");
  EXPECT_EQ(pkg.crate_name, "quillbrook-ventures");
  EXPECT_EQ(ctx->config().identifier, "com.quillbrook.app");

  const auto& icon = ctx->default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 by 32 pixels at four bytes each gives 4096. Byte 3 is the first pixel's alpha. Each row is
  // 128 bytes, so 16*128 + 16*4 + 3 = 2115 is the alpha of the pixel at row 16, column 16.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0) << "corners are transparent";
  EXPECT_EQ(icon.rgba[16 * 128 + 16 * 4 + 3], 255) << "the middle is opaque";

  EXPECT_EQ(ctx->asset_bundle().entries().size(), 9u);
  EXPECT_FALSE(ctx->access_data().denied("plugin:window|set_title"));
}

}  // namespace
