#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/declarative/View.h"

namespace kit::declarative {

// A line or paragraph of text in the environment's font and foreground colour; wraps onto as many
// lines as the offered width needs.
View Text(std::string text);

// A named image of the app's resources (or a system symbol). Not resizable, it takes the image's
// own size; resizable, it takes the size offered, keeping the aspect ratio by fitting or filling
// (clipped to its frame) when asked to.
class Image {
public:
    enum class ContentMode { fit, fill };
    explicit Image(std::string name) : name_(std::move(name)) {}
    static Image system(std::string name);
    Image resizable() const;
    Image aspectRatio(ContentMode mode) const;
    operator View() const;  // NOLINT: an image is a view
    // View modifiers, for convenience.
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = Alignment::center()) const {
        return View(*this).frame(width, height, alignment);
    }
    View padding(Edges edges, double length) const { return View(*this).padding(edges, length); }

private:
    std::string name_;
    bool system_ = false;
    bool resizable_ = false;
    std::optional<ContentMode> mode_;
};

// A colour filling the space offered.
View ColorView(Color color);

// Shapes fill (or stroke) the space offered.
class Shape {
public:
    static Shape rectangle();
    static Shape roundedRectangle(double cornerRadius);
    static Shape circle();
    static Shape capsule();
    View fill(Color color) const;
    View stroke(Color color, double lineWidth = 1) const;

private:
    enum class Kind { rectangle, roundedRectangle, circle, capsule };
    Kind kind_ = Kind::rectangle;
    double radius_ = 0;
};

// Flexible space along the axis of the stack it is in (at least `minLength`).
View Spacer(double minLength = defaultSpacing);

View VStack(std::vector<View> children, HorizontalAlignment alignment = HorizontalAlignment::center,
            double spacing = defaultSpacing);
View HStack(std::vector<View> children, VerticalAlignment alignment = VerticalAlignment::center,
            double spacing = defaultSpacing);
View ZStack(std::vector<View> children, Alignment alignment = Alignment::center());

// A view that scrolls its content along one axis. Along that axis it takes the space offered and
// offers its content unlimited space; across it, it fits its content (the space offered when the
// content is flexible). Modifiers applied around it (scrollTargetBehavior, contentMargins,
// scrollPosition, scrollIndicatorsHidden, scrollClipDisabled) configure it.
View ScrollView(Axis axis, View content, bool showsIndicators = true);

// A tappable label: runs `action` on a tap (a touch that lifts inside it).
View Button(std::function<void()> action, View label);

// Takes the space offered and builds its content from that size (content aligned top-leading).
View GeometryReader(std::function<View(Size size)> content);

// A row of round page indicators: `count` dots of `diameter`, the one at `selected` in
// `activeColor` and the others (all of them when there is no selection) in `inactiveColor`.
View PageDots(int count, std::optional<int> selected, Color activeColor, Color inactiveColor, double diameter = 10,
              double spacing = defaultSpacing);

}  // namespace kit::declarative
