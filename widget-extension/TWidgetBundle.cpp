#include "widget-extension/TWidgetBundle.h"

#include <cstdlib>

#include "widget-extension/PerformActionButton.h"
#include "widget-extension/VelmoraWidget.h"

#ifndef VELMORA_EXTENSION_RESOURCE_DIR
#define VELMORA_EXTENSION_RESOURCE_DIR "widget-extension/Resources"
#endif

namespace velmora::extension {

std::vector<kit::WidgetBundleItem> TWidgetBundle::body() const {
    return {VelmoraWidget().body(), PerformActionButton().body()};
}

std::filesystem::path TWidgetBundle::resourcePath() const {
    if (const char* env = std::getenv("VELMORA_EXTENSION_RESOURCES"); env && *env) return env;
    return VELMORA_EXTENSION_RESOURCE_DIR;
}

}  // namespace velmora::extension

// The process entry point: hands the bundle to the widget host.
KIT_WIDGET_EXTENSION_MAIN(velmora::extension::TWidgetBundle)
