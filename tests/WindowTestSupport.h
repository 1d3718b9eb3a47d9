#pragma once
// Helpers for tests that drive screens through a window with injected touches.
#include "TestSupport.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace testing_support {

// The centre of `view` in window coordinates: where a finger taps it.
inline kit::Point centerInWindow(const kit::View& view) {
    auto b = view.bounds();
    return view.convertPointTo(kit::Point{b.midX(), b.midY()}, nullptr);
}

// Runs queued work, layout passes and one second of animations.
inline void settle(AppEnvironment& env, kit::Window& window) {
    env.advance(1);
    window.layoutAndDisplayIfNeeded();
}

}  // namespace testing_support
