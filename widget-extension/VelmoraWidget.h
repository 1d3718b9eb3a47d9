#pragma once
#include <memory>

#include "kit/declarative/View.h"
#include "kit/widgets/WidgetConfiguration.h"

namespace velmora::extension {

// One moment of the widget's timeline; it carries nothing else.
struct SimpleEntry {
    kit::Date date;
};

// Five hourly entries from now; asks again after the last one.
class Provider : public kit::TimelineProvider<SimpleEntry> {
public:
    SimpleEntry placeholder(const kit::TimelineProviderContext& context) const override;
    void getSnapshot(const kit::TimelineProviderContext& context,
                     std::function<void(SimpleEntry)> completion) const override;
    void getTimeline(const kit::TimelineProviderContext& context,
                     std::function<void(kit::Timeline<SimpleEntry>)> completion) const override;
};

// Draws one entry: the app's picture filling the circular slot, on a clear background; any other
// family says it is not implemented. The family comes from the view environment.
class VelmoraWidgetEntryView : public kit::declarative::Component {
public:
    explicit VelmoraWidgetEntryView(SimpleEntry shown) : entry(shown) {}
    kit::declarative::View body() const override;

    SimpleEntry entry;
};

// The lock-screen widget.
class VelmoraWidget : public kit::Widget {
public:
    const std::string kind = "VelmoraWidget";
    kit::StaticConfiguration body() const override;
};

}  // namespace velmora::extension
