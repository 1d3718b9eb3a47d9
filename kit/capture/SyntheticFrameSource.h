#pragma once
#include <mutex>
#include <optional>

#include "kit/capture/FrameSource.h"

namespace kit {

class SyntheticScene;

// The built-in camera: the synthetic hand-held scene (SyntheticScene), one scene for every camera
// of the process, seen at the magnification of the active format's field of view, so the wide,
// ultra-wide and telephoto cameras show the same scene at 1x, 0.5x and 2x. The scene is laid out
// for a portrait 1080 x 1920 frame; other orientations are that frame turned. Scene time starts at
// the first frame; the same scene time gives the same frame.
class SyntheticFrameSource : public FrameSource {
public:
    // Field of view (degrees) of the wide camera, magnification 1.
    static constexpr double wideFieldOfView = 69.4;

    explicit SyntheticFrameSource(double frameRate = 30) : frameRate_(frameRate) {}
    std::string open() override;
    double frameRate() const override { return frameRate_; }
    FrameOutcome render(PixelBuffer& out, const FrameRequest& request) override;

    // Magnification for a field of view, relative to the wide camera.
    static double zoomForFieldOfView(double degrees);
    // The one scene every synthetic camera shows (made on first use).
    static const SyntheticScene& sharedScene();

private:
    double frameRate_;
    std::optional<double> startTime_;
};

}  // namespace kit
