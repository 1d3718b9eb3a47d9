#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Geometry.h"

namespace kit {

// The shapes a widget can be placed in: the home screen's system sizes and the lock screen's
// accessories.
enum class WidgetFamily {
    systemSmall, systemMedium, systemLarge, systemExtraLarge,
    accessoryCircular, accessoryRectangular, accessoryInline
};

// "accessoryCircular" and so on; the names the host's command line and messages use.
std::string widgetFamilyName(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyNamed(const std::string& name);
const std::vector<WidgetFamily>& allWidgetFamilies();

// The size in points of a family's slot on a screen `screenWidth` points wide.
Size widgetDisplaySize(WidgetFamily family, double screenWidth);

// What a widget's view is drawn in: its family (the view reads it to choose its layout), the
// slot's size, and whether the host shows the container background (the lock screen draws
// accessories straight on the wallpaper, so it does not).
struct WidgetEnvironment {
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    Size displaySize;
    bool showsWidgetContainerBackground = false;
};

}  // namespace kit
