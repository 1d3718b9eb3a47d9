#pragma once
#include "kit/graphics/Geometry.h"

namespace kit::declarative {

// Where a scroll gesture would come to rest: the rectangle of the content that would be visible.
// Its origin is measured from the start of the content, not counting the content margins, so that
// origin 0 is the scroll view's initial position.
struct ScrollTarget {
    Rect rect;
};

struct ScrollTargetContext {
    Size containerSize;
    Size contentSize;
};

// Decides where a scroll view comes to rest: asked each time a scroll gesture ends, with the
// target that the deceleration would reach, and may move it.
class ScrollTargetBehavior {
public:
    virtual ~ScrollTargetBehavior() = default;
    virtual void updateTarget(ScrollTarget& target, const ScrollTargetContext& context) const = 0;
};

}  // namespace kit::declarative
