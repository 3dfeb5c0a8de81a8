// Draws the product mark (a white shopping cart on a green diagonal gradient) at
// every size the program and the web application ship, and writes the files:
//
//   qb_icongen <public-dir> <resources-dir>
//
// <public-dir>:    icons/icon-192.png, icons/icon-512.png, icons/maskable-512.png,
//                  icons/apple-touch-icon.png, favicon.ico (PNG data)
// <resources-dir>: window-icon-32.rgba (raw RGBA, rows top to bottom),
//                  icon-{16,24,32,48,64,256}.png, and quillbrook.ico holding
//                  those six PNGs as the Windows executable's icon group
//
// The output is a pure function of this source (no time stamps, no randomness),
// so the committed files can be checked for staleness by regenerating them.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Vec {
  double x, y;
};

Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
  return {a.x * k, a.y * k};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y;
}
double length(Vec a) {
  return std::sqrt(dot(a, a));
}

// Signed distances (negative inside), all in the same units as the inputs.
double segment_distance(Vec p, Vec a, Vec b) {
  const Vec pa = p - a, ba = b - a;
  const double h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return length(pa - ba * h);
}

double polygon_distance(Vec p, const std::vector<Vec>& v) {
  double d = dot(p - v[0], p - v[0]);
  double sign = 1.0;
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const Vec e = v[j] - v[i], w = p - v[i];
    const double h = std::clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
    const Vec b = w - e * h;
    d = std::min(d, dot(b, b));
    const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
  }
  return sign * std::sqrt(d);
}

double rounded_square_distance(Vec p, Vec centre, double half, double radius) {
  const double qx = std::abs(p.x - centre.x) - half + radius;
  const double qy = std::abs(p.y - centre.y) - half + radius;
  const double outside = length({std::max(qx, 0.0), std::max(qy, 0.0)});
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coverage of a pixel by a shape, from the signed distance in pixels at its centre.
double coverage(double distance_px) {
  return std::clamp(0.5 - distance_px, 0.0, 1.0);
}

// The cart, in its own unit box: handle at the upper left running into the
// bottom rail, a trapezoid basket, two wheels.
struct Cart {
  static constexpr double stroke = 0.075;
  static constexpr std::array<Vec, 4> rail{
      {{0.06, 0.16}, {0.22, 0.16}, {0.36, 0.70}, {0.86, 0.70}}};
  static constexpr std::array<Vec, 4> basket{
      {{0.26, 0.30}, {0.96, 0.30}, {0.86, 0.60}, {0.33, 0.60}}};
  static constexpr std::array<Vec, 2> wheels{{{0.42, 0.86}, {0.80, 0.86}}};
  static constexpr double wheel_radius = 0.075;
  // Extent of everything above, strokes included.
  static constexpr Vec min{0.06 - stroke / 2, 0.16 - stroke / 2};
  static constexpr Vec max{0.96, 0.86 + wheel_radius};

  // Signed distance in cart units.
  static double distance(Vec p) {
    double d = 1e9;
    for (std::size_t i = 0; i + 1 < rail.size(); ++i)
      d = std::min(d, segment_distance(p, rail[i], rail[i + 1]) - stroke / 2);
    d = std::min(d, polygon_distance(p, {basket.begin(), basket.end()}));
    for (const Vec w : wheels) d = std::min(d, length(p - w) - wheel_radius);
    return d;
  }
};

struct Style {
  bool maskable = false;  // full square, cart inside the safe zone
  double margin_px = 0;   // transparent surround around the rounded square
};

struct Rgb {
  double r, g, b;
};
constexpr Rgb kTopLeft{0x0E, 0x9B, 0x66};
constexpr Rgb kBottomRight{0x0A, 0x5F, 0x40};

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// RGBA pixels, rows top to bottom.
std::vector<std::uint8_t> draw(int size, Style style) {
  const double side = size;
  const double square = side - 2 * style.margin_px;
  const Vec centre{side / 2, side / 2};
  const double radius = style.maskable ? 0.0 : square / 5;

  // The cart is scaled to a share of the side and centred on its own extent.
  // The maskable icon keeps it inside the central 47 %, which any mask spares.
  const double share = style.maskable ? 0.46 : 0.62;
  const Vec extent = Cart::max - Cart::min;
  const double scale = share * square / std::max(extent.x, extent.y);
  const Vec origin = centre - extent * (scale / 2) - Cart::min * scale;

  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Vec p{x + 0.5, y + 0.5};
      const double body =
          style.maskable ? 1.0 : coverage(rounded_square_distance(p, centre, square / 2, radius));
      // Diagonal gradient across the whole square.
      const double t = std::clamp((p.x + p.y) / (2 * side), 0.0, 1.0);
      const Rgb g{kTopLeft.r + (kBottomRight.r - kTopLeft.r) * t,
                  kTopLeft.g + (kBottomRight.g - kTopLeft.g) * t,
                  kTopLeft.b + (kBottomRight.b - kTopLeft.b) * t};
      const double cart = coverage(Cart::distance((p - origin) * (1 / scale)) * scale);
      const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
      out[i + 0] = to_byte(g.r + (255 - g.r) * cart);
      out[i + 1] = to_byte(g.g + (255 - g.g) * cart);
      out[i + 2] = to_byte(g.b + (255 - g.b) * cart);
      out[i + 3] = to_byte(255 * body);
    }
  }
  return out;
}

bool write_png(const fs::path& path, int size, const std::vector<std::uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // 72 dots per inch, as image editors write by default.
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
      png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

bool write_raw(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::size_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

// An .ico file whose entries are PNG streams, in the order given; the resource
// compiler turns it into the executable's icon group as it is.
bool write_ico(const fs::path& path, const std::vector<std::pair<int, fs::path>>& images) {
  std::vector<std::vector<std::uint8_t>> data;
  for (const auto& [size, png] : images) {
    auto bytes = read_file(png);
    if (!bytes) return false;
    data.push_back(std::move(*bytes));
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon, not cursor
  put16(out, images.size());
  std::size_t offset = 6 + 16 * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].first;
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, data[i].size());
    put32(out, offset);
    offset += data[i].size();
  }
  for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
  return write_raw(path, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <public-dir> <resources-dir>\n", argv[0]);
    return 2;
  }
  const fs::path pub = argv[1], res = argv[2];
  std::error_code ec;
  fs::create_directories(pub / "icons", ec);
  fs::create_directories(res, ec);

  struct Png {
    fs::path path;
    int size;
    Style style;
  };
  std::vector<Png> pngs{
      {pub / "icons/icon-192.png", 192, {}},
      {pub / "icons/icon-512.png", 512, {}},
      {pub / "icons/maskable-512.png", 512, {.maskable = true}},
      {pub / "icons/apple-touch-icon.png", 180, {}},
      {pub / "favicon.ico", 32, {}},
  };
  for (int size : {16, 24, 32, 48, 64, 256}) {
    pngs.push_back({res / ("icon-" + std::to_string(size) + ".png"), size, {}});
  }
  for (const Png& p : pngs) {
    if (!write_png(p.path, p.size, draw(p.size, p.style))) {
      std::fprintf(stderr, "icongen: cannot write %s\n", p.path.string().c_str());
      return 1;
    }
  }
  // The order Windows expects of this program's icon group.
  std::vector<std::pair<int, fs::path>> group;
  for (int size : {32, 16, 24, 48, 64, 256}) {
    group.emplace_back(size, res / ("icon-" + std::to_string(size) + ".png"));
  }
  if (!write_ico(res / "quillbrook.ico", group)) {
    std::fprintf(stderr, "icongen: cannot write %s\n", (res / "quillbrook.ico").string().c_str());
    return 1;
  }
  // The window icon keeps a one-pixel transparent surround around the mark.
  if (!write_raw(res / "window-icon-32.rgba", draw(32, {.margin_px = 1}))) {
    std::fprintf(stderr, "icongen: cannot write %s\n",
                 (res / "window-icon-32.rgba").string().c_str());
    return 1;
  }
  return 0;
}
