#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/declarative/Environment.h"
#include "kit/declarative/Layout.h"
#include "kit/declarative/Preference.h"
#include "kit/declarative/ScrollTarget.h"
#include "kit/declarative/State.h"
#include "kit/graphics/Color.h"
#include "kit/ui/Font.h"

namespace kit::declarative {

class BuildContext;
class Node;
class ViewModifier;

// The description of one view: immutable, shared between copies of a View. build() makes the
// laid-out instance for one evaluation.
class Element {
public:
    virtual ~Element() = default;
    virtual std::unique_ptr<Node> build(const BuildContext& context) const = 0;
};

// Limits of a flexible frame; an absent limit leaves the child's own size on that side.
struct FrameLimits {
    std::optional<double> minWidth = std::nullopt, maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt, maxHeight = std::nullopt;
};

// A view: a value that describes part of the interface. Copies are cheap; modifiers return a
// new view that wraps this one. Views are evaluated and drawn by a HostingController.
class View {
public:
    View();  // an empty view: takes no space, draws nothing
    explicit View(std::shared_ptr<const Element> element) : element_(std::move(element)) {}

    // --- Layout ---
    View padding(double length = defaultPadding) const;
    View padding(Edges edges, double length = defaultPadding) const;
    View padding(EdgeInsets insets) const;
    // A fixed size on either side (absent: the child's), with the child aligned inside.
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = Alignment::center()) const;
    View frame(FrameLimits limits, Alignment alignment = Alignment::center()) const;

    // --- Decoration ---
    // A view behind (or over) this one, offered this view's size and aligned to it.
    View background(View view, Alignment alignment = Alignment::center()) const;
    View background(Color color) const;
    View overlay(View view, Alignment alignment = Alignment::center()) const;
    // Clips this view to a rounded rectangle of its size.
    View cornerRadius(double radius) const;
    View opacity(double opacity) const;

    // --- Environment (flows down to everything inside) ---
    View foregroundColor(Color color) const;
    View font(Font font) const;
    View fontWeight(FontWeight weight) const;
    View environment(std::function<void(EnvironmentValues&)> change) const;

    // --- Identity and events ---
    // The scroll identifier of this view inside a scroll view.
    View id(int scrollID) const;
    View onTapGesture(std::function<void()> action) const;
    // Runs once when the view first appears in its host (again after it has left and returned).
    View onAppear(std::function<void()> action) const;

    // --- Preferences (flow up to the ancestors) ---
    template <PreferenceKey K>
    View preference(typename K::Value value) const;
    // Runs `action` after an evaluation in which the combined value of K published inside this
    // view differs from the value the last run saw (the first value counts as a change).
    template <PreferenceKey K>
    View onPreferenceChange(std::function<void(const typename K::Value&)> action) const;
    View preferredColorScheme(ColorScheme scheme) const;

    // --- Scroll views (apply to the scroll view this wraps) ---
    View scrollTargetBehavior(std::shared_ptr<const ScrollTargetBehavior> behavior) const;
    // Content margins on `edges`, taken from `insets`.
    View contentMargins(Edges edges, EdgeInsets insets) const;
    View scrollPosition(Binding<std::optional<int>> position) const;
    View scrollIndicatorsHidden() const;
    View scrollClipDisabled(bool disabled = true) const;

    // --- Custom modifiers ---
    View modifier(std::shared_ptr<const ViewModifier> modifier) const;

    const std::shared_ptr<const Element>& element() const { return element_; }

private:
    View preferenceNode(std::function<void(PreferenceValues&)> publish) const;
    View preferenceObserver(std::function<void(const PreferenceValues&, std::shared_ptr<void>&)> check) const;
    std::shared_ptr<const Element> element_;
};

// A view made of other views, with a body evaluated each time its host evaluates (and its
// states are read from there). Subclass it and give it fields and States.
class Component {
public:
    virtual ~Component() = default;
    virtual View body() const = 0;
};

// A reusable change to a view: body(content) returns what replaces the content.
class ViewModifier {
public:
    virtual ~ViewModifier() = default;
    virtual View body(View content) const = 0;
};

// A view of a component (made now, so that its states are matched to this place in the tree).
View component(std::shared_ptr<const Component> component);
template <class C, class... Args>
View make(Args&&... args) {
    return component(std::make_shared<C>(std::forward<Args>(args)...));
}

template <PreferenceKey K>
View View::preference(typename K::Value value) const {
    return preferenceNode([value](PreferenceValues& values) { values.publish<K>(value); });
}

template <PreferenceKey K>
View View::onPreferenceChange(std::function<void(const typename K::Value&)> action) const {
    return preferenceObserver([action](const PreferenceValues& values, std::shared_ptr<void>& last) {
        auto now = values.value<K>();
        auto* previous = static_cast<typename K::Value*>(last.get());
        if (previous && *previous == now) return;
        last = std::make_shared<typename K::Value>(now);
        action(now);
    });
}

}  // namespace kit::declarative

namespace kit::declarative {

// The colour scheme a view asks its host to use (the last one published wins).
struct PreferredColorSchemeKey {
    using Value = std::optional<ColorScheme>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, Value next) {
        if (next) value = next;
    }
};

}  // namespace kit::declarative
