#include "kit/capture/SyntheticFrameSource.h"

#include <cmath>

#include "kit/capture/FrameConversion.h"
#include "kit/capture/SyntheticScene.h"

namespace kit {

const SyntheticScene& SyntheticFrameSource::sharedScene() {
    static const SyntheticScene* scene = [] {
        SyntheticSceneOptions options;
        options.minimumZoom = 0.5;  // the ultra-wide camera renders sharply
        return new SyntheticScene(options);
    }();
    return *scene;
}

double SyntheticFrameSource::zoomForFieldOfView(double degrees) {
    if (!(degrees > 1 && degrees < 179)) return 1;
    return std::tan(wideFieldOfView * M_PI / 360) / std::tan(degrees * M_PI / 360);
}

std::string SyntheticFrameSource::open() {
    startTime_.reset();
    sharedScene();
    return {};
}

FrameOutcome SyntheticFrameSource::render(PixelBuffer& out, const FrameRequest& request) {
    if (!startTime_) startTime_ = request.time;
    const double time = request.time - *startTime_;
    const double zoom = zoomForFieldOfView(request.fieldOfView);
    // Turns from the scene's portrait frame to the delivered one.
    const int turns = (((request.quarterTurns - 1) % 4) + 4) % 4;
    if (turns == 0) {
        sharedScene().render(out, time, zoom);
        return FrameOutcome::frame();
    }
    const bool swap = turns % 2 == 1;
    auto portrait = PixelBuffer::create(swap ? out.height() : out.width(), swap ? out.width() : out.height(),
                                        PixelFormat::BGRA8);
    sharedScene().render(*portrait, time, zoom);
    capture_detail::writeBGR(capture_detail::rotateQuarterTurns(capture_detail::readBGR(*portrait), turns), out);
    return FrameOutcome::frame();
}

}  // namespace kit
