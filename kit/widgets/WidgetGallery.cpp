/*
 * Builds the gallery's list from an extension's bundle: each static widget yields one item per
 * supported family, with a preview taken from its provider's snapshot, and each static control
 * yields one item with no family and no preview. Bundle entries of any other kind add nothing.
 */
#include "kit/widgets/WidgetGallery.h"

#include <memory>

namespace kit {

std::vector<WidgetGalleryItem> widgetGalleryItems(const WidgetExtension& extension, double screenWidth) {
    std::vector<WidgetGalleryItem> items;
    for (auto& item : extension.items()) {
        if (auto* widget = std::get_if<StaticConfiguration>(&item)) {
            for (auto family : widget->supportedFamilies()) {
                WidgetGalleryItem g{widget->kind(), family, widget->displayName(), widget->description(), {}};
                TimelineProviderContext context{family, widgetDisplaySize(family, screenWidth), true};
                // A snapshot answered later arrives after the gallery is made: the preview stays empty.
                auto preview = std::make_shared<AnyTimelineEntry>();
                // The callback holds its own reference to the entry, so a snapshot delivered after
                // this function returns still has somewhere to write.
                widget->snapshot(context, [preview](AnyTimelineEntry entry) { *preview = std::move(entry); });
                g.preview = *preview;
                items.push_back(std::move(g));
            }
        } else if (auto* control = std::get_if<StaticControlConfiguration>(&item)) {
            items.push_back({control->kind(), std::nullopt, control->displayName(), control->description(), {}});
        }
    }
    return items;
}

}  // namespace kit
