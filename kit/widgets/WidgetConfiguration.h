#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/graphics/Color.h"
#include "kit/ui/View.h"
#include "kit/widgets/Timeline.h"
#include "kit/widgets/WidgetFamily.h"

namespace kit {

// One timeline entry as the host keeps it: its date and the provider's own value, which only the
// configuration that made it reads back.
struct AnyTimelineEntry {
    Date date;
    std::shared_ptr<const void> value;
};

struct AnyTimeline {
    std::vector<AnyTimelineEntry> entries;
    TimelineReloadPolicy policy;
};

// The root of a widget's view: its content filling it, and the container background the widget
// set, which the host paints behind it (clear paints nothing). A widget that sets none gets the
// host's own platter. `owner` is kept alive as long as the view (the controller that made the
// content, when the content is hosted from another view layer).
class WidgetContainerView : public View {
public:
    WidgetContainerView(std::shared_ptr<View> content, std::optional<Color> background,
                        std::shared_ptr<void> owner = nullptr);
    std::optional<Color> containerBackground() const { return background_; }
    const std::shared_ptr<View>& content() const { return content_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<View> content_;
    std::optional<Color> background_;
    std::shared_ptr<void> owner_;
};

// `content` filling a container whose background is `color`.
std::shared_ptr<View> containerBackground(std::shared_ptr<View> content, Color color);

// A widget made of a provider and the view drawn for each entry, with no options for the user.
class StaticConfiguration {
public:
    // `provider`: a TimelineProvider<Entry>; `content(entry, environment)` returns the entry's
    // view for the family and size in `environment`.
    template <class Provider, class Content>
    StaticConfiguration(std::string kind, Provider provider, Content content);

    const std::string& kind() const { return kind_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& description() const { return description_; }
    // The families the widget gallery offers it in (every system family unless set).
    const std::vector<WidgetFamily>& supportedFamilies() const { return supportedFamilies_; }
    bool supports(WidgetFamily family) const;

    StaticConfiguration configurationDisplayName(std::string name) const;
    StaticConfiguration description(std::string text) const;
    StaticConfiguration supportedFamilies(std::vector<WidgetFamily> families) const;

    // --- What the host asks; these run the provider and may throw what it throws ---
    AnyTimelineEntry placeholder(const TimelineProviderContext& context) const;
    void snapshot(const TimelineProviderContext& context, std::function<void(AnyTimelineEntry)> completion) const;
    void timeline(const TimelineProviderContext& context, std::function<void(AnyTimeline)> completion) const;
    std::optional<double> relevance() const;
    std::shared_ptr<View> makeView(const AnyTimelineEntry& entry, const WidgetEnvironment& environment) const;

private:
    struct Erased {
        std::function<AnyTimelineEntry(const TimelineProviderContext&)> placeholder;
        std::function<void(const TimelineProviderContext&, std::function<void(AnyTimelineEntry)>)> snapshot;
        std::function<void(const TimelineProviderContext&, std::function<void(AnyTimeline)>)> timeline;
        std::function<std::optional<double>()> relevance;
        std::function<std::shared_ptr<View>(const AnyTimelineEntry&, const WidgetEnvironment&)> content;
    };
    std::string kind_;
    std::string displayName_;
    std::string description_;
    std::vector<WidgetFamily> supportedFamilies_ = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                                    WidgetFamily::systemLarge, WidgetFamily::systemExtraLarge};
    std::shared_ptr<const Erased> erased_;
};

// A widget type: its body is its configuration.
class Widget {
public:
    virtual ~Widget() = default;
    virtual StaticConfiguration body() const = 0;
};

template <class Provider, class Content>
StaticConfiguration::StaticConfiguration(std::string kind, Provider provider, Content content)
    : kind_(std::move(kind)) {
    using Entry = typename Provider::EntryType;
    static_assert(std::is_base_of_v<TimelineProvider<Entry>, Provider>, "the provider is a TimelineProvider");
    auto p = std::make_shared<const Provider>(std::move(provider));
    auto wrap = [](Entry e) {
        Date date = e.date;
        return AnyTimelineEntry{date, std::make_shared<const Entry>(std::move(e))};
    };
    auto erased = std::make_shared<Erased>();
    erased->placeholder = [p, wrap](const TimelineProviderContext& c) { return wrap(p->placeholder(c)); };
    erased->snapshot = [p, wrap](const TimelineProviderContext& c, std::function<void(AnyTimelineEntry)> done) {
        p->getSnapshot(c, [done, wrap](Entry e) { done(wrap(std::move(e))); });
    };
    erased->timeline = [p, wrap](const TimelineProviderContext& c, std::function<void(AnyTimeline)> done) {
        p->getTimeline(c, [done, wrap](Timeline<Entry> t) {
            AnyTimeline any;
            any.policy = t.policy;
            for (auto& e : t.entries) any.entries.push_back(wrap(std::move(e)));
            done(std::move(any));
        });
    };
    erased->relevance = [p] { return p->relevance(); };
    erased->content = [content](const AnyTimelineEntry& e, const WidgetEnvironment& env) -> std::shared_ptr<View> {
        return content(*static_cast<const Entry*>(e.value.get()), env);
    };
    erased_ = std::move(erased);
}

}  // namespace kit
