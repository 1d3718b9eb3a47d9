#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "kit/widgets/ControlConfiguration.h"
#include "kit/widgets/WidgetConfiguration.h"

namespace kit {

using WidgetBundleItem = std::variant<StaticConfiguration, StaticControlConfiguration>;

// The widgets and controls an extension offers, in order; an extension's entry point hands one
// to the host.
class WidgetBundle {
public:
    virtual ~WidgetBundle() = default;
    virtual std::vector<WidgetBundleItem> body() const = 0;
    // The extension's own resource folder (its assets); empty when it has none.
    virtual std::filesystem::path resourcePath() const { return {}; }
};

// Changes whenever what an extension and the host exchange changes shape; an extension built
// against another version is refused rather than run.
inline constexpr int widgetExtensionInterfaceVersion = 1;

// The name of the one function a widget extension exports (see KIT_WIDGET_EXTENSION_MAIN).
inline constexpr const char* widgetExtensionEntryPoint = "kit_widget_extension_main";

// Run by an extension's entry point: makes the bundle and hands it to the host. Returns 0, or
// non-zero (with the reason kept for the host) when the bundle could not be made or the
// extension was built for another interface version. Never throws.
int widgetBundleMain(const std::function<std::shared_ptr<WidgetBundle>()>& makeBundle, int interfaceVersion) noexcept;

// The host's side: the bundle handed over by the last entry point run (nullptr if none), and
// why it failed when it did. Both are cleared by the call.
std::shared_ptr<WidgetBundle> takeHandedWidgetBundle();
std::string takeWidgetBundleError();

}  // namespace kit

// Defines an extension's entry point, the only symbol it exports: the host resolves everything
// else the extension uses from its own copy of kit, so there is one of each process-wide object.
// Hazard: inline functions and templates from kit's headers are compiled into the extension and
// stay private to it, so kit keeps process-wide state (singletons, registries) in its .cpp files,
// never in a static local of an inline function.
#define KIT_WIDGET_EXTENSION_MAIN(BundleType)                                                        \
    extern "C" __attribute__((visibility("default"))) int kit_widget_extension_main() {            \
        return ::kit::widgetBundleMain(                                                              \
            [] { return std::shared_ptr<::kit::WidgetBundle>(std::make_shared<BundleType>()); },     \
            ::kit::widgetExtensionInterfaceVersion);                                                 \
    }
