/*
 * Lets a scroll view come to rest with one item centred. Each item wrapped by snappingItem
 * publishes its size as a preference, and the scroll-view modifier stores those sizes in its
 * state. From the stored list it builds a CenteredSnappingBehaviour and margins that let both end
 * items reach the viewport middle. The behaviour precomputes every item's centre from the sizes
 * and spacing, then moves each proposed resting origin onto the nearest one.
 */
#include "Velmora/Settings/CenterSnapping.h"

#include <cmath>

#include "kit/declarative/Views.h"

namespace velmora {

using namespace kit::declarative;

namespace {
double extent(kit::Size s, Axis axis) { return axis == Axis::horizontal ? s.width : s.height; }
}  // namespace

// Example, horizontal, widths 40, 60, 50, spacing 10: centres 0+0+20 = 20, 10+40+30 = 80,
// 20+100+25 = 145.
std::vector<double> CenteredSnappingBehaviour::itemCentres(const ItemSizeList& sizes, double spacing, Axis axis) {
    std::vector<double> centres;
    centres.reserve(sizes.size());
    double before = 0;  // the extents of the preceding items
    for (size_t i = 0; i < sizes.size(); ++i) {
        double e = extent(sizes[i], axis);
        centres.push_back(double(i) * spacing + before + e * 0.5);
        before += e;
    }
    return centres;
}

CenteredSnappingBehaviour::CenteredSnappingBehaviour(ItemSizeList s, double sp, Axis a)
    : sizes(std::move(s)), spacing(sp), axis(a), centerViewSizes(itemCentres(sizes, spacing, axis)) {}

void CenteredSnappingBehaviour::updateTarget(ScrollTarget& target, const ScrollTargetContext&) const {
    const auto& c = centerViewSizes;
    if (c.empty()) return;
    double p = axis == Axis::horizontal ? target.rect.origin.x : target.rect.origin.y;
    // The leading margin puts the first centre in the viewport middle at origin 0, so origin p
    // brings position p + c[0] there.
    double g = p + c[0];  // what would rest in the middle of the viewport, in item coordinates
    size_t best = 0;
    double d = std::abs(c[0] - g);
    // Strict < keeps the earlier index on a tie. With centres 20, 80, 145 and p = 70: g = 90,
    // distances 70, 10, 55, so item 1 wins.
    for (size_t i = 0; i < c.size(); ++i) {
        if (std::abs(c[i] - g) < d) {
            best = i;
            d = std::abs(c[i] - g);
        }
    }
    // The origin that centres item best. In the example that is 80 − 20 = 60.
    double origin = c[best] - c[0];
    if (axis == Axis::horizontal) target.rect.origin.x = origin;
    else target.rect.origin.y = origin;
}

// Example: viewport width 300, first width 40, last width 50 gives leading 130 and trailing 125.
EdgeInsets centringMargins(kit::Size viewport, const ItemSizeList& sizes, Axis axis) {
    kit::Size first = sizes.empty() ? kit::Size{0, 0} : sizes.front();
    kit::Size last = sizes.empty() ? kit::Size{0, 0} : sizes.back();
    EdgeInsets m;
    if (axis == Axis::vertical) {
        m.top = viewport.height * 0.5 - first.height * 0.5;
        m.bottom = viewport.height * 0.5 - last.height * 0.5;
    } else {
        m.leading = viewport.width * 0.5 - first.width * 0.5;
        m.trailing = viewport.width * 0.5 - last.width * 0.5;
    }
    return m;
}

View SnappingItemModifier::body(View content) const {
    return content.background(GeometryReader([](kit::Size size) {
        // A clear background the size of the item, publishing a one-entry list that the key's
        // reduce joins in view order.
        return ColorView(kit::Color::clear()).preference<ScrollTargetSizesPreferenceKey>({size});
    }));
}

View CenterSnappingScrollModifier::body(View content) const {
    // Copies of the states and values for the closures below, which capture by value.
    auto sizesState = sizes;
    auto heightState = readHeight;
    auto widthState = readWidth;
    double sp = spacing;
    Axis ax = axis;
    View reader = GeometryReader([=](kit::Size outer) {
        ItemSizeList current = sizesState.get();
        // The behaviour and margins are built from the sizes stored when this reader runs, not
        // from the list the preference change is storing.
        return content
            .onPreferenceChange<ScrollTargetSizesPreferenceKey>([sizesState](const ItemSizeList& v) { sizesState.set(v); })
            .scrollTargetBehavior(std::make_shared<CenteredSnappingBehaviour>(current, sp, ax))
            .contentMargins(ax == Axis::horizontal ? Edge::horizontal : Edge::vertical, centringMargins(outer, current, ax))
            .background(GeometryReader([heightState, widthState](kit::Size measured) {
                return ColorView(kit::Color::clear()).onAppear([=] {
                    heightState.set(measured.height);
                    widthState.set(measured.width);
                });
            }));
    });
    std::optional<double> width, height;
    // The size across the scroll axis is pinned to the measured value; along the axis no size is
    // given.
    if (axis != Axis::horizontal) width = readWidth.get();
    if (axis != Axis::vertical) height = readHeight.get();
    return reader.frame(width, height);
}

View snappingItem(const View& item) { return item.modifier(std::make_shared<SnappingItemModifier>()); }

View centerSnappingScroll(const View& scrollView, Axis axis, double spacing) {
    return scrollView.modifier(std::make_shared<CenterSnappingScrollModifier>(axis, spacing));
}

}  // namespace velmora
