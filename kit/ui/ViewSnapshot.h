#pragma once
#include <memory>

#include "kit/ui/ImageView.h"

namespace kit {

// A snapshot of `view` as it is on screen now (with its subviews, at the main screen's scale): a
// new image view of the view's bounds size, placed at the view's frame in its superview's
// coordinates, showing the rendered pixels. It does not follow later changes of the view, which
// makes it the stand-in that transitions animate while the real view is hidden or moves.
std::shared_ptr<ImageView> snapshotView(View& view);

}  // namespace kit
