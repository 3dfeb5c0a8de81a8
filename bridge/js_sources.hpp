/*
 * Declares the embedded page-script templates as byte spans; text() views those bytes as
 * characters without copying, so the bytes must outlive the returned view.
 */
#pragma once
// The page-script templates, embedded from bridge/js at build time.
#include <cstdint>
#include <span>
#include <string_view>

namespace qb::bridge::js {

extern const std::span<const std::uint8_t> presence;
extern const std::span<const std::uint8_t> ipc_client;
extern const std::span<const std::uint8_t> identity;
extern const std::span<const std::uint8_t> core;
extern const std::span<const std::uint8_t> freeze_prototype;
extern const std::span<const std::uint8_t> plugin_path;
extern const std::span<const std::uint8_t> plugin_event;
extern const std::span<const std::uint8_t> plugin_window;

// Reinterprets the span as chars, keeping its exact size; no terminator is added.
inline std::string_view text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace qb::bridge::js
