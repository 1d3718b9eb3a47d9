/*
 * Builds the constraints that line up a stack view's arranged subviews, and replaces them whenever
 * anything that shapes the line-up changes. Every setter and membership change goes through
 * changed(), which rebuilds the constraints, invalidates the intrinsic size and asks for layout.
 * updateArrangedConstraints drops the old constraints and spacer guides, splits the arranged views
 * still under this stack into shown and hidden with their kept sizes, adds one spacer guide per
 * gap for the spacing distributions, and passes all of it to arrange, instantiated with the main-
 * and cross-axis anchor sets. arranged_, keptSizes_ and constrainedHidden_ are parallel by index,
 * and layoutSubviews relies on that to notice views shown or hidden since the last rebuild.
 */
#include "kit/ui/StackView.h"

#include <algorithm>

#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"

namespace kit {

namespace {
// A view's size along (main) and across (cross) the axis, from its intrinsic size or, without
// one, its current size.
Size measured(const View& v) {
    // A negative intrinsic component means none, so each direction falls back to the current
    // bounds on its own: intrinsic {-1, 20} with bounds 100×44 gives {100, 20}.
    Size s = v.intrinsicContentSize();
    Size cur = v.bounds().size;
    return Size{s.width < 0 ? cur.width : s.width, s.height < 0 ? cur.height : s.height};
}

using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

// Below every priority that code uses (fittingSizeLevel is 50): these only settle what the
// other constraints leave open; a view's kept size before the stack's fit around the largest.
constexpr float keptSizePriority = 49;
constexpr float fitLargestPriority = 25;

// The priority is set before the caller activates the constraint, and the same constraint is
// returned so it can be pushed straight into the list.
std::shared_ptr<LayoutConstraint> at(std::shared_ptr<LayoutConstraint> c, float priority) {
    c->setPriority(priority);
    return c;
}

// The anchors of one axis, for views and guides.
struct Horizontal {
    template <class T> static LayoutXAxisAnchor start(T& v) { return v.leadingAnchor(); }
    template <class T> static LayoutXAxisAnchor end(T& v) { return v.trailingAnchor(); }
    template <class T> static LayoutXAxisAnchor middle(T& v) { return v.centerXAnchor(); }
    template <class T> static LayoutDimension length(T& v) { return v.widthAnchor(); }
    // Picks this axis's component of a size, so the same code in arrange reads widths or heights
    // depending on which struct is Main.
    static double along(Size s) { return s.width; }
};
// Mirrors Horizontal with the y-axis anchors; arrange takes one of the two as Main and the other
// as Cross.
struct Vertical {
    template <class T> static LayoutYAxisAnchor start(T& v) { return v.topAnchor(); }
    template <class T> static LayoutYAxisAnchor end(T& v) { return v.bottomAnchor(); }
    template <class T> static LayoutYAxisAnchor middle(T& v) { return v.centerYAnchor(); }
    template <class T> static LayoutDimension length(T& v) { return v.heightAnchor(); }
    static double along(Size s) { return s.height; }
};

// The input to arrange: shown pairs with keptSizes and hidden with hiddenSizes by index, and
// spacers holds one guide per gap between shown views under the spacing distributions, otherwise
// none.
struct Arrangement {
    View& stack;
    std::vector<View*> shown, hidden;
    std::vector<Size> keptSizes;  // of the shown views
    std::vector<Size> hiddenSizes;  // of the hidden views
    std::vector<std::shared_ptr<LayoutGuide>> spacers;
    StackDistribution distribution;
    StackAlignment alignment;
    double spacing;
};

// Returns the constraints without activating them; the caller activates them.
template <class Main, class Cross>
Constraints arrange(Arrangement& a) {
    Constraints out;
    View& stack = a.stack;
    const auto& shown = a.shown;
    // Without a shown view nothing is pinned along the axis; a single view gets both edge pins and
    // no gap constraints, since the pair loop starts at 1.
    if (!shown.empty()) {
        out.push_back(Main::start(*shown.front()).constraintEqualTo(Main::start(stack)));
        out.push_back(Main::end(*shown.back()).constraintEqualTo(Main::end(stack)));
    }
    for (size_t i = 1; i < shown.size(); ++i) {
        View& before = *shown[i - 1];
        View& next = *shown[i];
        switch (a.distribution) {
            case StackDistribution::fill:
            case StackDistribution::fillEqually:
                // Exact gaps: with spacing 8 and the view before ending at 100, the next view
                // starts at 108.
                out.push_back(Main::start(next).constraintEqualTo(Main::end(before), a.spacing));
                break;
            case StackDistribution::equalSpacing:
            case StackDistribution::equalCentering: {
                // A spacer between the two views' ends (or centres); all spacers equally long.
                LayoutGuide& gap = *a.spacers[i - 1];
                // equalCentering runs each spacer from centre to centre, equalSpacing from the end
                // of one view to the start of the next; the inequality below keeps views at least
                // `spacing` apart in both modes.
                bool centres = a.distribution == StackDistribution::equalCentering;
                out.push_back(Main::start(gap).constraintEqualTo(centres ? Main::middle(before) : Main::end(before)));
                out.push_back(Main::end(gap).constraintEqualTo(centres ? Main::middle(next) : Main::start(next)));
                out.push_back(Main::start(next).constraintGreaterThanOrEqualTo(Main::end(before), a.spacing));
                // Every spacer after the first is tied to the first, which makes all the gaps
                // equal; the first one is skipped so it is not tied to itself.
                if (i > 1) out.push_back(Main::length(gap).constraintEqualTo(Main::length(*a.spacers[0])));
                // Pins the spacer's cross position and gives it zero cross length, so the guide is
                // fully determined across the axis as well.
                out.push_back(Cross::start(gap).constraintEqualTo(Cross::start(stack)));
                out.push_back(Cross::length(gap).constraintEqualToConstant(0));
                break;
            }
        }
        // Together with the exact gaps and the two edge pins, this splits the free length evenly:
        // 3 views in a 316-long stack with spacing 8 get (316 − 16) / 3 = 100 each.
        if (a.distribution == StackDistribution::fillEqually)
            out.push_back(Main::length(next).constraintEqualTo(Main::length(*shown.front())));
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        View& v = *shown[i];
        switch (a.alignment) {
            case StackAlignment::fill:
                out.push_back(Cross::start(v).constraintEqualTo(Cross::start(stack)));
                out.push_back(Cross::end(v).constraintEqualTo(Cross::end(stack)));
                break;
            case StackAlignment::leading:
                out.push_back(Cross::start(v).constraintEqualTo(Cross::start(stack)));
                // leading pins only the start; the end is just bounded, so a view may be shorter
                // across than the stack.
                out.push_back(Cross::end(v).constraintLessThanOrEqualTo(Cross::end(stack)));
                break;
            case StackAlignment::trailing:
                out.push_back(Cross::start(v).constraintGreaterThanOrEqualTo(Cross::start(stack)));
                out.push_back(Cross::end(v).constraintEqualTo(Cross::end(stack)));
                break;
            case StackAlignment::center:
                // center fixes the middle, and the two bounds keep the view inside the stack.
                out.push_back(Cross::middle(v).constraintEqualTo(Cross::middle(stack)));
                out.push_back(Cross::start(v).constraintGreaterThanOrEqualTo(Cross::start(stack)));
                out.push_back(Cross::end(v).constraintLessThanOrEqualTo(Cross::end(stack)));
                break;
        }
        // Each non-fill alignment asks at fitLargestPriority for the stack's cross length to equal
        // this view's; the bounds above keep every view inside, so these wishes can only pull the
        // stack down to the largest view.
        if (a.alignment != StackAlignment::fill)
            out.push_back(at(Cross::length(stack).constraintEqualTo(Cross::length(v)), fitLargestPriority));
        // Only directions without an intrinsic size get the kept size; a.keptSizes is indexed like
        // a.shown, not like arranged_.
        Size intrinsic = v.intrinsicContentSize();
        if (Main::along(intrinsic) < 0)
            out.push_back(at(Main::length(v).constraintEqualToConstant(Main::along(a.keptSizes[i])), keptSizePriority));
        if (Cross::along(intrinsic) < 0)
            out.push_back(at(Cross::length(v).constraintEqualToConstant(Cross::along(a.keptSizes[i])), keptSizePriority));
    }
    // Hidden views take no part in the line-up: they wait at the stack's start with the size
    // their own constraints give (none of theirs is overruled, so nothing clashes).
    for (size_t i = 0; i < a.hidden.size(); ++i) {
        // Hidden views get only start pins and their own kept size, so they take no part in the
        // gaps or in the stack's edges.
        View& v = *a.hidden[i];
        out.push_back(Main::start(v).constraintEqualTo(Main::start(stack)));
        out.push_back(Cross::start(v).constraintEqualTo(Cross::start(stack)));
        Size intrinsic = v.intrinsicContentSize();
        if (Main::along(intrinsic) < 0)
            out.push_back(at(Main::length(v).constraintEqualToConstant(Main::along(a.hiddenSizes[i])), keptSizePriority));
        if (Cross::along(intrinsic) < 0)
            out.push_back(at(Cross::length(v).constraintEqualToConstant(Cross::along(a.hiddenSizes[i])), keptSizePriority));
    }
    return out;
}
}  // namespace

// Constraints are rebuilt first so that the invalidated intrinsic size and the next layout pass
// both see the new line-up.
void StackView::changed() {
    updateArrangedConstraints();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

// A null view is ignored; adding a view already arranged moves it to the end and records its kept
// size afresh from its current bounds.
void StackView::addArrangedSubview(std::shared_ptr<View> view) {
    if (!view) return;
    auto at = std::find(arranged_.begin(), arranged_.end(), view);
    if (at != arranged_.end()) {
        // The index is taken from `at` before arranged_.erase invalidates that iterator, so
        // keptSizes_ stays parallel to arranged_.
        keptSizes_.erase(keptSizes_.begin() + (at - arranged_.begin()));
        arranged_.erase(at);
    }
    keptSizes_.push_back(view->bounds().size);
    arranged_.push_back(view);
    addSubview(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    changed();
}

// Walks backwards so that erasing at i leaves the indices still to be visited unchanged; every
// entry with this pointer is removed, and the view is not taken out of the stack's subviews here.
void StackView::removeArrangedSubview(const View* view) {
    for (size_t i = arranged_.size(); i-- > 0;)
        if (arranged_[i].get() == view) {
            arranged_.erase(arranged_.begin() + static_cast<long>(i));
            keptSizes_.erase(keptSizes_.begin() + static_cast<long>(i));
        }
    changed();
}

// The old constraints are deactivated before the new ones are made, so the two sets are never
// active together.
void StackView::updateArrangedConstraints() {
    LayoutConstraint::deactivate(arrangedConstraints_);
    arrangedConstraints_.clear();
    for (auto& g : spacers_) removeLayoutGuide(g);
    spacers_.clear();
    Arrangement a{*this, {}, {}, {}, {}, {}, distribution_, alignment_, spacing_};
    constrainedHidden_.clear();
    for (size_t i = 0; i < arranged_.size(); ++i) {
        View* v = arranged_[i].get();
        // Recorded for every arranged view, including those since moved elsewhere, so its size
        // matches arranged_ for the comparison in layoutSubviews.
        constrainedHidden_.push_back(v->isHidden());
        // Such a view keeps its place in arranged_ but gets no constraints.
        if (v->superview() != this) continue;  // taken elsewhere since
        if (v->isHidden()) {
            a.hidden.push_back(v);
            a.hiddenSizes.push_back(keptSizes_[i]);
        } else {
            a.shown.push_back(v);
            a.keptSizes.push_back(keptSizes_[i]);
        }
    }
    bool spaced = distribution_ == StackDistribution::equalSpacing || distribution_ == StackDistribution::equalCentering;
    // n shown views get n − 1 guides, matching the a.spacers[i - 1] lookup in arrange.
    for (size_t i = 1; spaced && i < a.shown.size(); ++i) {
        auto g = LayoutGuide::make();
        addLayoutGuide(g);
        spacers_.push_back(g);
    }
    a.spacers = spacers_;
    arrangedConstraints_ = axis_ == StackAxis::horizontal ? arrange<Horizontal, Vertical>(a) : arrange<Vertical, Horizontal>(a);
    LayoutConstraint::activate(arrangedConstraints_);
}

void StackView::setAxis(StackAxis axis) {
    axis_ = axis;
    changed();
}
void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    changed();
}
void StackView::setDistribution(StackDistribution d) {
    distribution_ = d;
    changed();
}
void StackView::setAlignment(StackAlignment a) {
    alignment_ = a;
    changed();
}

// Counts every non-hidden arranged view: main lengths are summed, and cross is the largest cross
// length. Widths 40 and 60 with spacing 10 give 110 for fill, and 60·2 + 10 = 130 for fillEqually.
Size StackView::intrinsicContentSize() const {
    double main = 0, cross = 0, largest = 0;
    int count = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        Size s = measured(*v);
        double m = axis_ == StackAxis::horizontal ? s.width : s.height;
        double c = axis_ == StackAxis::horizontal ? s.height : s.width;
        main += m;
        largest = std::max(largest, m);
        cross = std::max(cross, c);
        ++count;
    }
    // Returning early keeps spacing · (count − 1) from going negative when nothing is shown.
    if (count == 0) return Size{0, 0};
    if (distribution_ == StackDistribution::fillEqually) main = largest * count;
    main += spacing_ * (count - 1);
    return axis_ == StackAxis::horizontal ? Size{main, cross} : Size{cross, main};
}

// Showing or hiding an arranged view does not go through changed(), so the flags recorded at the
// last rebuild are compared here and the constraints are rebuilt before the base pass runs.
void StackView::layoutSubviews() {
    // An arranged view shown or hidden since: place the line-up again before the pass.
    bool hiddenChanged = constrainedHidden_.size() != arranged_.size();
    for (size_t i = 0; !hiddenChanged && i < arranged_.size(); ++i)
        hiddenChanged = constrainedHidden_[i] != arranged_[i]->isHidden();
    if (hiddenChanged) {
        updateArrangedConstraints();
        invalidateIntrinsicContentSize();
    }
    View::layoutSubviews();
}

}  // namespace kit
