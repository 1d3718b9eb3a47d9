#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/declarative/Layout.h"
#include "kit/graphics/Color.h"
#include "kit/ui/Font.h"

namespace kit::declarative {

template <class T>
class Binding;
class ScrollTargetBehavior;

enum class ColorScheme { light, dark };

// What a scroll view takes from the modifiers applied around it. A scroll view consumes these
// and gives its own content a fresh set, so they never reach a scroll view nested inside.
struct ScrollConfiguration {
    std::shared_ptr<const ScrollTargetBehavior> targetBehavior;
    // Extra space around the content along the given edges (the scroll view's content inset).
    EdgeInsets contentMargins;
    bool indicatorsHidden = false;
    bool clipDisabled = false;
    // The scroll identifier of the item in view, kept up to date while scrolling.
    std::shared_ptr<Binding<std::optional<int>>> position;
};

// Values that flow down the tree: a view sees what its ancestors set. Custom values live under
// string keys (value<T>(key)).
struct EnvironmentValues {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    ColorScheme colorScheme = ColorScheme::dark;
    // Opens a link as the system does (the host fills it in; a view may replace it for its subtree).
    std::function<void(const std::string& url)> openURL;
    ScrollConfiguration scroll;
    std::map<std::string, std::any> custom;

    template <class T>
    std::optional<T> value(const std::string& key) const {
        auto it = custom.find(key);
        if (it == custom.end()) return std::nullopt;
        if (auto p = std::any_cast<T>(&it->second)) return *p;
        return std::nullopt;
    }
};

// The environment of the body being evaluated (the defaults outside an evaluation).
const EnvironmentValues& currentEnvironment();

}  // namespace kit::declarative
