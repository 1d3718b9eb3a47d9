/*
 * Supplies the lock-screen widget: the provider makes dated entries, the entry view draws them,
 * and the configuration ties both to the widget's kind and the circular family. Each entry's view
 * goes through hostWidgetView, which evaluates it with the family set in its environment, so the
 * view's family check sees the real slot.
 */
#include "widget-extension/VelmoraWidget.h"

#include "kit/declarative/Views.h"
#include "widget-extension/WidgetHosting.h"

namespace velmora::extension {

namespace kd = kit::declarative;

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
    // hourOffset runs 0 to 4, giving entries at now, now+1h, now+2h, now+3h and now+4h; offset 0
    // makes the first entry current at once.
    for (int hourOffset = 0; hourOffset < 5; ++hourOffset)
        timeline.entries.push_back(SimpleEntry{calendar.dateByAdding(kit::CalendarComponent::hour, hourOffset, now)});
    // atEnd asks for a new timeline once the last entry, four hours on, has been reached.
    timeline.policy = kit::TimelineReloadPolicy::atEnd();
    completion(std::move(timeline));
}

kd::View VelmoraWidgetEntryView::body() const {
    // Read through environmentWidgetFamily, which gives systemSmall when no family is set, so a
    // view evaluated outside hostWidgetView falls to the text.
    if (environmentWidgetFamily() == kit::WidgetFamily::accessoryCircular)
        return containerBackground(kd::VStack({kd::Image("widget2").resizable()}), kit::Color::clear());
    return kd::Text("Not implemented");
}

kit::StaticConfiguration VelmoraWidget::body() const {
    return kit::StaticConfiguration(kind, Provider(),
                                    [](const SimpleEntry& entry, const kit::WidgetEnvironment& environment) {
                                        // Wraps each entry in a fresh view component, evaluated at
                                        // the slot's size by the hosting helper.
                                        return hostWidgetView(kd::make<VelmoraWidgetEntryView>(entry), environment);
                                    })
        .configurationDisplayName("Open Velmora")
        .description("A quick widget to open Velmora directly from the lock screen.")
        .supportedFamilies({kit::WidgetFamily::accessoryCircular});
}

}  // namespace velmora::extension
