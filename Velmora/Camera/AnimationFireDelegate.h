#pragma once

namespace velmora {

// How the progress ring tells its owner that the ring's animation has stopped: both when the
// exposure time has run out and when the animation was removed (a manual stop). The receiver
// tells the two apart by its own state. Called on the main thread.
class AnimationFireDelegate {
public:
    virtual ~AnimationFireDelegate() = default;
    virtual void animationFired() = 0;
};

}  // namespace velmora
