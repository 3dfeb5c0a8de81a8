#pragma once
// Everything the program knows about itself, built once at start and never changed.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "access/access_data.hpp"
#include "app/config.hpp"
#include "assets/bundle.hpp"
#include "base/image.hpp"

namespace qb::app {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name
};

using Icon = qb::Icon;

class ApplicationContext {
 public:
  ApplicationContext(ConfigurationRecord config, PackageInfo package, Icon icon,
                     const assets::AssetBundle& bundle, access::AccessData access);

  [[nodiscard]] const ConfigurationRecord& config() const { return config_; }
  [[nodiscard]] const PackageInfo& package_info() const { return package_; }
  [[nodiscard]] const Icon& default_window_icon() const { return icon_; }
  [[nodiscard]] const assets::AssetBundle& asset_bundle() const { return *bundle_; }
  [[nodiscard]] const access::AccessData& access_data() const { return access_; }

 private:
  ConfigurationRecord config_;
  PackageInfo package_;
  Icon icon_;
  const assets::AssetBundle* bundle_;
  access::AccessData access_;
};

// Builds this program's context from the compiled-in data.
std::shared_ptr<const ApplicationContext> build_context();

// The 32 x 32 RGBA product icon used for windows that set none.
Icon default_window_icon();

}  // namespace qb::app
