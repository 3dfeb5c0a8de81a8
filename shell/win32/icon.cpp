/*
 * Builds an HICON from RGBA pixels by copying them, with red and blue swapped, into a 32-bit DIB
 * section and pairing it with a monochrome mask.
 */
#include "shell/win32/icon.hpp"

#include <cstddef>
#include <cstdint>

namespace qb::shell::win32 {

// A 32-bit top-down DIB with alpha.
HICON make_icon(const Icon& icon) {
  // The buffer must hold width * height * 4 bytes; any extra bytes are ignored.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  // A negative height makes the DIB top-down, so the first row of the input is the top row of the
  // icon.
  header.bV5Height = -static_cast<LONG>(icon.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // With these masks each pixel is stored as blue, green, red, alpha bytes: input 10, 20, 30, 255
  // becomes 30, 20, 10, 255.
  for (std::size_t i = 0; i < std::size_t{icon.width} * icon.height; ++i) {
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies the bitmaps, so both are deleted whether or not the icon was made.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return result;
}

}  // namespace qb::shell::win32
