#pragma once
#include <memory>
#include <vector>

#include "kit/declarative/View.h"

namespace velmora {

// The laid-out sizes of the items of a scroll view, in layout order.
using ItemSizeList = std::vector<kit::Size>;

// Each item publishes its own size; siblings' lists are concatenated in view order, so entry i
// is the size of item i.
struct ScrollTargetSizesPreferenceKey {
    using Value = ItemSizeList;
    static Value defaultValue() { return {}; }
    static void reduce(Value& value, Value next) { value.insert(value.end(), next.begin(), next.end()); }
};

// Makes a scroll gesture come to rest with the item whose centre is nearest to where it would
// have stopped in the middle of the viewport. Positions along the axis are measured from the
// leading (or top) edge of the first item.
class CenteredSnappingBehaviour : public kit::declarative::ScrollTargetBehavior {
public:
    CenteredSnappingBehaviour(ItemSizeList sizes, double spacing, kit::declarative::Axis axis);

    // The centre of every item along the axis: half the first extent for the first item; then
    // one spacing per preceding item plus the preceding extents plus half the item's own.
    static std::vector<double> itemCentres(const ItemSizeList& sizes, double spacing, kit::declarative::Axis axis);
    // Moves the target's origin along the axis so that the nearest centre (the lower index on a
    // tie) comes to rest in the middle; with no items the target stays as proposed.
    void updateTarget(kit::declarative::ScrollTarget& target, const kit::declarative::ScrollTargetContext& context) const override;

    const ItemSizeList sizes;
    const double spacing;
    const kit::declarative::Axis axis;
    const std::vector<double> centerViewSizes;
};

// The content margins that let the first and the last item be centred in a viewport of
// `viewport` size: half the viewport less half the first (leading/top) or last (trailing/bottom)
// item's extent along the axis, zero across it. Not clamped: an item larger than the viewport
// gives a negative margin. With no sizes the item extents count as zero.
kit::declarative::EdgeInsets centringMargins(kit::Size viewport, const ItemSizeList& sizes, kit::declarative::Axis axis);

// Applied to each item: publishes the item's laid-out size.
class SnappingItemModifier : public kit::declarative::ViewModifier {
public:
    kit::declarative::View body(kit::declarative::View content) const override;
};

// Applied to the scroll view: collects the items' sizes, pads both ends so that the first and
// last item can be centred, and snaps every resting place onto an item centre. The scroll view's
// size across the axis is measured once, when it is first shown (100 until then).
class CenterSnappingScrollModifier : public kit::declarative::ViewModifier {
public:
    CenterSnappingScrollModifier(kit::declarative::Axis scrollAxis, double itemSpacing) : spacing(itemSpacing), axis(scrollAxis) {}
    kit::declarative::View body(kit::declarative::View content) const override;

    kit::declarative::State<ItemSizeList> sizes{ItemSizeList{}};
    const double spacing;
    const kit::declarative::Axis axis;
    kit::declarative::State<double> readHeight{100.0};
    kit::declarative::State<double> readWidth{100.0};
};

kit::declarative::View snappingItem(const kit::declarative::View& item);
kit::declarative::View centerSnappingScroll(const kit::declarative::View& scrollView, kit::declarative::Axis axis, double spacing);

}  // namespace velmora
