#pragma once
#include "kit/capture/FrameSource.h"

namespace kit {

// The built-in camera: a synthetic scene seen by a slowly wandering hand-held camera, rendered
// for each request's time and field of view, so the wide, ultra-wide and telephoto cameras show the
// same scene at three magnifications. Deterministic: the same time gives the same frame.
class SyntheticFrameSource : public FrameSource {
public:
    explicit SyntheticFrameSource(double frameRate = 30) : frameRate_(frameRate) {}
    std::string open() override { return {}; }
    double frameRate() const override { return frameRate_; }
    FrameOutcome render(PixelBuffer& out, const FrameRequest& request) override;

private:
    double frameRate_;
};

}  // namespace kit
