/*
 * Implements the widget container view and the non-template half of StaticConfiguration. The
 * builder methods return modified copies that share one erased provider. The host-facing calls
 * forward to the erased functions that the template constructor built around the typed provider
 * and content.
 */
#include "kit/widgets/WidgetConfiguration.h"

#include <algorithm>

namespace kit {

WidgetContainerView::WidgetContainerView(std::shared_ptr<View> content, std::optional<Color> background,
                                         std::shared_ptr<void> owner)
    : content_(std::move(content)), background_(background), owner_(std::move(owner)) {
    // Content may be null, leaving a container that only carries a background.
    if (content_) addSubview(content_);
}

void WidgetContainerView::layoutSubviews() {
    View::layoutSubviews();
    // The content is resized to the bounds on every layout pass, so it follows the container's
    // size.
    if (content_) content_->setFrame(bounds());
}

std::shared_ptr<View> containerBackground(std::shared_ptr<View> content, Color color) {
    return std::make_shared<WidgetContainerView>(std::move(content), color);
}

bool StaticConfiguration::supports(WidgetFamily family) const {
    // A linear search; the default list holds only the four system families, so an accessory
    // family is supported only once supportedFamilies names it.
    return std::find(supportedFamilies_.begin(), supportedFamilies_.end(), family) != supportedFamilies_.end();
}

StaticConfiguration StaticConfiguration::configurationDisplayName(std::string name) const {
    // The copy shares erased_ with the original, so every configuration derived this way runs the
    // same provider object.
    StaticConfiguration c = *this;
    c.displayName_ = std::move(name);
    return c;
}

StaticConfiguration StaticConfiguration::description(std::string text) const {
    StaticConfiguration c = *this;
    c.description_ = std::move(text);
    return c;
}

StaticConfiguration StaticConfiguration::supportedFamilies(std::vector<WidgetFamily> families) const {
    StaticConfiguration c = *this;
    c.supportedFamilies_ = std::move(families);
    return c;
}

AnyTimelineEntry StaticConfiguration::placeholder(const TimelineProviderContext& context) const {
    return erased_->placeholder(context);
}

void StaticConfiguration::snapshot(const TimelineProviderContext& context,
                                   std::function<void(AnyTimelineEntry)> completion) const {
    erased_->snapshot(context, std::move(completion));
}

void StaticConfiguration::timeline(const TimelineProviderContext& context,
                                   std::function<void(AnyTimeline)> completion) const {
    erased_->timeline(context, std::move(completion));
}

std::optional<double> StaticConfiguration::relevance() const { return erased_->relevance(); }

std::shared_ptr<View> StaticConfiguration::makeView(const AnyTimelineEntry& entry,
                                                    const WidgetEnvironment& environment) const {
    // The content function casts and dereferences the stored value, so an entry without one yields
    // nullptr here and never reaches it.
    if (!entry.value) return nullptr;
    // The value is read back as this configuration's own Entry type, so the entry must come from
    // this configuration's placeholder, snapshot or timeline.
    return erased_->content(entry, environment);
}

}  // namespace kit
