// What the shipped public files contain, as a page or a store would read them.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/bundle.hpp"

namespace qb::assets {
namespace {

using ordered_json = nlohmann::ordered_json;

// Reads a key from the embedded bundle as text. A missing key throws instead of returning empty,
// so gtest reports an escaped exception rather than a run of confusing mismatches further on.
std::string text_of(std::string_view key) {
  const auto content = embedded_bundle().read(key);
  if (!content) throw std::runtime_error("missing " + std::string(key));
  return std::string(content->begin(), content->end());
}

TEST(PublicFiles, TextFilesAreUtf8LinesEndingInLineFeed) {
  for (const char* key : {"/manifest.webmanifest", "/sw.js", "/.well-known/assetlinks.json",
                          "/downloads/README.md"}) {
    const std::string text = text_of(key);
    // No carriage return anywhere, so the line endings are LF only.
    EXPECT_EQ(text.find('\r'), std::string::npos) << key;
    // Together with the next check, the text must end in exactly one line feed: "a\n" passes,
    // while "a\n\n" and "a" fail, and an empty file fails here.
    EXPECT_TRUE(text.ends_with('\n')) << key;
    EXPECT_FALSE(text.ends_with("\n\n")) << key;
  }
  // The em dash appears, UTF-8 encoded, in these three.
  for (const char* key : {"/manifest.webmanifest", "/sw.js", "/downloads/README.md"}) {
    EXPECT_NE(text_of(key).find("\xE2\x80\x94"), std::string::npos) << key;
  }
}

TEST(PublicFiles, ManifestMembersInOrder) {
  // ordered_json keeps members in file order, so items() yields them as written and the list
  // comparison below checks their order as well as their presence.
  const auto m = ordered_json::parse(text_of("/manifest.webmanifest"));
  std::vector<std::string> names;
  for (const auto& [name, value] : m.items()) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "name", "short_name", "description", "id", "start_url", "scope", "lang", "dir",
                "display", "display_override", "orientation", "background_color", "theme_color",
                "categories", "prefer_related_applications", "icons", "shortcuts"}));
  EXPECT_EQ(m["name"], "Quillbrook \u2014 Business System");
  EXPECT_EQ(m["start_url"], "/login");
  EXPECT_EQ(m["display_override"], ordered_json::parse(R"(["standalone","minimal-ui"])"));
  EXPECT_EQ(m["prefer_related_applications"], false);
  EXPECT_EQ(m["icons"], ordered_json::parse(R"([
    {"src":"/icons/icon-192.png","sizes":"192x192","type":"image/png","purpose":"any"},
    {"src":"/icons/icon-512.png","sizes":"512x512","type":"image/png","purpose":"any"},
    {"src":"/icons/maskable-512.png","sizes":"512x512","type":"image/png","purpose":"maskable"}])"));
  EXPECT_EQ(m["shortcuts"], ordered_json::parse(R"([
    {"name":"Point of Sale","short_name":"POS","url":"/pos",
     "icons":[{"src":"/icons/icon-192.png","sizes":"192x192"}]},
    {"name":"Inventory","short_name":"Inventory","url":"/inventory",
     "icons":[{"src":"/icons/icon-192.png","sizes":"192x192"}]}])"));
}

TEST(PublicFiles, AssetLinksCarryTheConfiguredFingerprint) {
  const auto a = ordered_json::parse(text_of("/.well-known/assetlinks.json"));
  ASSERT_TRUE(a.is_array());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["relation"],
            ordered_json::parse(R"(["delegate_permission/common.handle_all_urls"])"));
  const auto& target = a[0]["target"];
  EXPECT_EQ(target["namespace"], "android_app");
  EXPECT_EQ(target["package_name"], "com.quillbrook.app");
  ASSERT_EQ(target["sha256_cert_fingerprints"].size(), 1u);
  const std::string fp = target["sha256_cert_fingerprints"][0];
  EXPECT_EQ(fp.size(), 95u);
  // The fingerprint must equal QB_ANDROID_CERT_SHA256 as compiled into the test, so the shipped
  // file and the build setting cannot drift apart.
  EXPECT_EQ(fp, QB_ANDROID_CERT_SHA256);
}

TEST(PublicFiles, InstallerNoteNamesTheFileAndTheSetting) {
  const std::string note = text_of("/downloads/README.md");
  EXPECT_TRUE(note.starts_with("# Windows installer\n"));
  for (const char* needle : {"Quillbrook-Setup.exe", "NEXT_PUBLIC_WINDOWS_INSTALLER_URL",
                             "\n    https://", "/downloads/Quillbrook-Setup.exe", "SmartScreen"}) {
    EXPECT_NE(note.find(needle), std::string::npos) << needle;
  }
}

// Header fields keep these defaults when the header read fails, and the three pHYs fields also
// keep them when that chunk is absent, so a unit of -1 stands apart from any real unit.
struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_uint_32 ppm_x = 0, ppm_y = 0;
  int unit = -1;
  std::vector<std::uint8_t> rgba;
};

// Decodes twice: first through the low-level reader for header fields, then through the simplified
// API for pixels converted to 8-bit RGBA. Each pass can fail on its own. A failed first pass
// leaves the header defaults and a failed second pass leaves rgba empty, and either shows up as a
// mismatch in the caller.
DecodedPng decode(const Bytes& data) {
  DecodedPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Header fields first, through the low-level reader (the simplified API hides pHYs).
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const Bytes* data;
    std::size_t at = 0;
  } src{&data};
  // libpng reports errors by longjmp back to this point with a nonzero result, which skips the
  // rest of the block.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &src, [](png_structp p, png_bytep to, png_size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      // A request past the end raises png_error, which jumps back to the setjmp, so copy_n never
      // reads beyond the buffer.
      if (s->at + n > s->data->size()) png_error(p, "short");
      std::copy_n(s->data->data() + s->at, n, to);
      s->at += n;
    });
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    png_get_pHYs(png, info, &out.ppm_x, &out.ppm_y, &out.unit);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE uses the format set just above, giving 192 × 192 × 4 = 147456 bytes for the
    // smallest icon.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
  }
  return out;
}

// Alpha is the fourth byte of each pixel in row-major RGBA. For x = 96 and y = 1 in a 192-wide
// image, the index is (192 + 96) × 4 + 3 = 1155. The cast makes the multiplication size_t.
std::uint8_t alpha_at(const DecodedPng& p, png_uint_32 x, png_uint_32 y) {
  return p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3];
}

TEST(PublicFiles, IconsAreRgbaPngsOfTheirSizes) {
  struct Case {
    const char* key;
    png_uint_32 size;
    bool maskable;
  };
  for (const Case c :
       {Case{"/icons/icon-192.png", 192, false}, Case{"/icons/icon-512.png", 512, false},
        Case{"/icons/maskable-512.png", 512, true}, Case{"/icons/apple-touch-icon.png", 180, false},
        Case{"/favicon.ico", 32, false}}) {
    SCOPED_TRACE(c.key);
    // favicon.ico goes through the same PNG decoder, so its bytes must themselves be a PNG stream.
    const auto data = embedded_bundle().read(c.key);
    ASSERT_TRUE(data);
    const auto png = decode(*data);
    EXPECT_EQ(png.width, c.size);
    EXPECT_EQ(png.height, c.size);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(png.ppm_x, 2835u);
    EXPECT_EQ(png.ppm_y, 2835u);
    EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
    ASSERT_EQ(png.rgba.size(), std::size_t{c.size} * c.size * 4);
    // Rounded squares leave their corners clear; the maskable icon must cover
    // every pixel, or a mask could show a hole.
    if (c.maskable) {
      for (png_uint_32 y = 0; y < c.size; ++y)
        for (png_uint_32 x = 0; x < c.size; ++x)
          ASSERT_EQ(alpha_at(png, x, y), 255) << x << "," << y;
    } else {
      // The top-left and bottom-right corners must be transparent, while the pixel on row 1 at the
      // horizontal midpoint must be opaque.
      EXPECT_EQ(alpha_at(png, 0, 0), 0);
      EXPECT_EQ(alpha_at(png, c.size - 1, c.size - 1), 0);
      EXPECT_EQ(alpha_at(png, c.size / 2, 1), 255);
    }
  }
}

TEST(PublicFiles, WindowResourcesAreTheMarkAtTheirSizes) {
  // These files are read from the source tree through QB_SOURCE_DIR, not from the embedded bundle.
  const std::string dir = QB_SOURCE_DIR "/app/resources/";
  std::ifstream in(dir + "window-icon-32.rgba", std::ios::binary);
  const Bytes rgba((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 32 × 32 pixels × 4 bytes. A missing file yields an empty stream and fails here.
  ASSERT_EQ(rgba.size(), 4096u);
  EXPECT_EQ(rgba[3], 0);                        // transparent surround
  // The alpha byte of row 16, column 2 is at (16 × 32 + 2) × 4 + 3 = 2051.
  EXPECT_EQ(rgba[(16 * 32 + 2) * 4 + 3], 255);  // the mark itself
  for (png_uint_32 size : {16u, 24u, 32u, 48u, 64u, 256u}) {
    std::ifstream f(dir + "icon-" + std::to_string(size) + ".png", std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A missing or unreadable file decodes to zero width and height, so the checks below fail.
    const auto png = decode(data);
    EXPECT_EQ(png.width, size);
    EXPECT_EQ(png.height, size);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGBA);
  }
}

}  // namespace
}  // namespace qb::assets
