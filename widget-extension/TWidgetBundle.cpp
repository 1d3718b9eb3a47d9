#include "widget-extension/TWidgetBundle.h"

#include <cstdlib>

#include "kit/foundation/Bundle.h"
#include "widget-extension/PerformActionButton.h"
#include "widget-extension/VelmoraWidget.h"

namespace velmora::extension {
namespace {
// An address inside this module, to find the file the module was loaded from.
void resourceAnchor() {}
}  // namespace

std::vector<kit::WidgetBundleItem> TWidgetBundle::body() const {
    return {VelmoraWidget().body(), PerformActionButton().body()};
}

std::filesystem::path TWidgetBundle::resourcePath() const {
    if (const char* env = std::getenv("VELMORA_EXTENSION_RESOURCES"); env && *env) return env;
    // share/velmora/widget-extension beside the module or in a folder above it: P/lib/velmora/ for
    // an installed extension, the build tree's lib/velmora for a built one.
    static const std::filesystem::path found = [] {
        const std::filesystem::path relative = std::filesystem::path("share") / "velmora" / "widget-extension";
        auto folder = kit::Bundle::folderOfCode(reinterpret_cast<const void*>(&resourceAnchor));
        if (!folder) return relative;
        if (auto path = kit::Bundle::findUpwards(*folder, relative)) return *path;
        return folder->parent_path().parent_path() / relative;
    }();
    return found;
}

}  // namespace velmora::extension

// The process entry point: hands the bundle to the widget host.
KIT_WIDGET_EXTENSION_MAIN(velmora::extension::TWidgetBundle)
