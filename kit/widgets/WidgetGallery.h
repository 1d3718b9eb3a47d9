#pragma once
#include <string>
#include <vector>

#include "kit/widgets/WidgetExtension.h"

namespace kit {

// What the widget gallery offers from an extension: each widget once per family it supports (in
// the order of the bundle, then of the families), each control once, with a preview made from
// the provider's snapshot.
struct WidgetGalleryItem {
    std::string kind;
    std::optional<WidgetFamily> family;  // none for a control
    std::string displayName;
    std::string description;
    AnyTimelineEntry preview;  // widgets only
};

// The gallery's items; the providers' snapshots may throw what they throw.
std::vector<WidgetGalleryItem> widgetGalleryItems(const WidgetExtension& extension, double screenWidth);

}  // namespace kit
