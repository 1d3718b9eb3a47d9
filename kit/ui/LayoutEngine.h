#pragma once
// The Auto Layout engine: turns the active constraints of a view tree into frames.
//
// One engine serves each view tree (keyed by its topmost view: the window, or a detached root).
// Every view's layoutSubviews() runs the engine's pass through View::layoutEngineHooks(); the
// pass brings the engine's solver up to date and writes the frame (in its superview's
// coordinates, through bounds size and centre) of each view that does not translate its
// autoresizing mask whose solved frame changed since it was last written (so a frame that code
// sets on purpose, as a scroll view does on the view it zooms, stays until the constraints move
// that view), and the layout frame of the guides in use. The solver's tableau
// is kept between passes: constraints are added and removed one by one as they change, and
// frames, intrinsic sizes and safe-area insets that changed only move the constants of the
// constraints that hold them. A view's position is relative to its superview's content origin
// (a scroll view's content offset does not enter). Constraints between the edges or centre of a
// scroll view and views inside it refer to its content area, whose size they set as the scroll
// view's contentSize (its width and height anchors stay those of its frame).
//
// Within the system:
//   - the topmost view is fixed at its bounds;
//   - a view that translates its autoresizing mask keeps its current frame (required constraints);
//   - any other view gets its frame from the constraints; its intrinsic content size adds
//     width <= intrinsic at its content-hugging priority and width >= intrinsic at its
//     compression-resistance priority (the same for height);
//   - a view whose position or size the constraints leave open is reported once on the console
//     ("Layout is ambiguous for ...") and gets a deterministic frame (the open parts at zero,
//     relative to its superview).
//   - a required constraint that cannot be satisfied together with the others is reported with a
//     line beginning "Unable to simultaneously satisfy constraints." and broken: it stays in the
//     system below every priority.
#include <cstddef>
#include <optional>

#include "kit/graphics/Geometry.h"

namespace kit {

class LayoutConstraint;
class LayoutGuide;
class View;

class LayoutEngine {
public:
    // Installs the engine into View::layoutEngineHooks() (idempotent). Making a constraint does it.
    static void installHooks();

    // The smallest (targetSize {0, 0}: compressed) or otherwise closest size to `targetSize` that
    // the constraints inside `view` (between it and its descendants) and the intrinsic sizes give
    // it. Frames are not changed.
    static Size systemLayoutSizeFitting(View& view, Size targetSize);
    // The same with the priorities at which the width and the height are held at the target
    // (LayoutPriority::required fixes one, e.g. a table cell's width; fittingSizeLevel lets the
    // constraints decide).
    static Size systemLayoutSizeFitting(View& view, Size targetSize, float horizontalFittingPriority,
                                        float verticalFittingPriority);
    static constexpr Size layoutFittingCompressedSize{0, 0};
    static constexpr Size layoutFittingExpandedSize{1.0e6, 1.0e6};

    // Whether the constraints leave `view`'s frame open (as found by the last layout pass).
    static bool hasAmbiguousLayout(View& view);

    // Counters of the engine of `view`'s tree, for tests and benchmarks.
    struct Statistics {
        size_t passes = 0;          // layout passes that looked at the tree
        size_t reconciles = 0;      // passes that compared constraints and views with the solver
        size_t solves = 0;          // passes that changed the solver and re-read the solution
        size_t solverConstraints = 0;
        size_t solverVariables = 0;
    };
    static Statistics statistics(View& view);

    // Called by LayoutConstraint when an active constraint's constant or priority changed.
    static void constraintDidChange(LayoutConstraint& constraint);

    // Bookkeeping for the engine's own hooks.
    static void setHolder(LayoutConstraint& constraint, View* holder);
    static void setLayoutFrame(LayoutGuide& guide, const Rect& frame);

    struct Tree;  // the engine of one view tree (LayoutEngine.cpp)
};

}  // namespace kit
