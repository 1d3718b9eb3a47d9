#pragma once
// Helpers for tests that drive screens through a window with injected touches.
#include "kit/ui/View.h"

namespace testing_support {

// The centre of `view` in window coordinates: where a finger taps it.
inline kit::Point centerInWindow(const kit::View& view) {
    auto b = view.bounds();
    return view.convertPointTo(kit::Point{b.midX(), b.midY()}, nullptr);
}

}  // namespace testing_support
