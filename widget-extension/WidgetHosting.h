#pragma once
#include <memory>
#include <optional>

#include "kit/declarative/View.h"
#include "kit/ui/View.h"
#include "kit/widgets/WidgetFamily.h"

namespace velmora::extension {

// The environment key under which a hosted widget view finds its family.
inline constexpr const char* widgetFamilyKey = "widgetFamily";

// The family of the widget being drawn, read from the view environment (small while none is set).
kit::WidgetFamily environmentWidgetFamily();

// The colour behind the widget, published up from anywhere in its view (the last one set wins).
struct ContainerBackgroundKey {
    using Value = std::optional<kit::Color>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, Value next) {
        if (next) value = next;
    }
};

// `content` with `color` as the widget's container background.
kit::declarative::View containerBackground(kit::declarative::View content, kit::Color color);

// The declarative view drawn as the widget host shows widgets: evaluated at once at the slot's
// size with the family in its environment, and handed over in a container that carries the
// container background it set.
std::shared_ptr<kit::View> hostWidgetView(kit::declarative::View view, const kit::WidgetEnvironment& environment);

}  // namespace velmora::extension
