/*
 * Builds the single read-only application context from compiled-in data: configuration, package
 * facts, default icon, embedded asset bundle and empty access tables. It is returned as a shared
 * pointer to const, so every holder sees the same unchanging data.
 */
#include "app/context.hpp"

namespace qb::app {

// The product mark, drawn by tools/ and embedded by the build.
extern const std::span<const std::uint8_t> window_icon_rgba;

// The bundle is kept by address and not copied, so the bundle passed in must outlive the context.
ApplicationContext::ApplicationContext(ConfigurationRecord config, PackageInfo package, Icon icon,
                                       const assets::AssetBundle& bundle, access::AccessData access)
    : config_(std::move(config)),
      package_(std::move(package)),
      icon_(icon),
      bundle_(&bundle),
      access_(std::move(access)) {}

Icon default_window_icon() {
  // The icon's pixels stay in the embedded span.
  return Icon{32, 32, window_icon_rgba};
}

std::shared_ptr<const ApplicationContext> build_context() {
  PackageInfo package{
      .name = "Quillbrook",
      .version = SemVer{1, 0, 0, {}, {}},
      .authors = "Quillbrook",
      .description = "Quillbrook ERP/POS desktop app",
      .crate_name = "quillbrook-ventures",
  };
  return std::make_shared<const ApplicationContext>(
      quillbrook_configuration(), std::move(package), default_window_icon(),
      assets::embedded_bundle(), access::AccessData{});
}

}  // namespace qb::app
