#include "widget-extension/VelmoraWidget.h"

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace velmora::extension {

SimpleEntry Provider::placeholder(const kit::TimelineProviderContext&) const { return SimpleEntry{kit::Date::now()}; }

void Provider::getSnapshot(const kit::TimelineProviderContext&, std::function<void(SimpleEntry)> completion) const {
    completion(SimpleEntry{kit::Date::now()});
}

void Provider::getTimeline(const kit::TimelineProviderContext&,
                           std::function<void(kit::Timeline<SimpleEntry>)> completion) const {
    // Every entry shows the same picture: the entries only pace the refreshes.
    kit::Timeline<SimpleEntry> timeline;
    kit::Date now = kit::Date::now();
    kit::Calendar calendar = kit::Calendar::current();
    for (int hourOffset = 0; hourOffset < 5; ++hourOffset)
        timeline.entries.push_back(SimpleEntry{calendar.dateByAdding(kit::CalendarComponent::hour, hourOffset, now)});
    timeline.policy = kit::TimelineReloadPolicy::atEnd();
    completion(std::move(timeline));
}

std::shared_ptr<kit::View> VelmoraWidgetEntryView::body() const {
    if (widgetFamily == kit::WidgetFamily::accessoryCircular) {
        // A centred vertical stack whose one item, the resizable picture, fills the slot.
        auto image = kit::ImageView::make(kit::Image::named("widget2"));
        image->setContentMode(kit::ContentMode::scaleToFill);
        return kit::containerBackground(image, kit::Color::clear());
    }
    auto text = kit::Label::make();
    text->setText("Not implemented");
    text->setTextAlignment(kit::TextAlignment::center);
    text->setNumberOfLines(0);
    return text;
}

kit::StaticConfiguration VelmoraWidget::body() const {
    return kit::StaticConfiguration(kind, Provider(),
                                    [](const SimpleEntry& entry, const kit::WidgetEnvironment& environment) {
                                        return VelmoraWidgetEntryView(environment.widgetFamily, entry).body();
                                    })
        .configurationDisplayName("Open Velmora")
        .description("A quick widget to open Velmora directly from the lock screen.")
        .supportedFamilies({kit::WidgetFamily::accessoryCircular});
}

}  // namespace velmora::extension
