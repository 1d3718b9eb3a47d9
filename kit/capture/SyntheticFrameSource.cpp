#include "kit/capture/SyntheticFrameSource.h"

#include <cmath>

#include "kit/capture/FrameConversion.h"

namespace kit {

FrameOutcome SyntheticFrameSource::render(PixelBuffer& out, const FrameRequest& request) {
    const bool turned = (((request.quarterTurns % 4) + 4) % 4) % 2 == 1;
    const int sw = turned ? out.height() : out.width();
    const int sh = turned ? out.width() : out.height();
    // Pixels per scene unit from the field of view: a narrower view magnifies.
    const double fov = request.fieldOfView > 1 ? request.fieldOfView : 69.4;
    const double focal = (sw / 2.0) / std::tan(fov * M_PI / 360.0);
    // The hand's slow wander, in scene units and radians.
    const double t = request.time;
    const double dx = 0.02 * std::sin(2 * M_PI * 0.31 * t), dy = 0.015 * std::sin(2 * M_PI * 0.23 * t + 1.0);
    const double angle = 0.01 * std::sin(2 * M_PI * 0.17 * t);
    const double ca = std::cos(angle), sa = std::sin(angle);

    cv::Mat sensor(sh, sw, CV_8UC3);
    cv::parallel_for_(cv::Range(0, sh), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            auto* row = sensor.ptr<uint8_t>(y);
            for (int x = 0; x < sw; ++x) {
                const double px = (x - sw / 2.0) / focal, py = (y - sh / 2.0) / focal;
                const double u = ca * px - sa * py + dx, v = sa * px + ca * py + dy;
                const int cell = (static_cast<int>(std::floor(u * 8)) + static_cast<int>(std::floor(v * 8))) & 1;
                const double ring = 0.5 + 0.5 * std::cos(std::hypot(u, v) * 40);
                row[x * 3 + 0] = static_cast<uint8_t>(60 + 120 * cell + 40 * ring);
                row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(128 + 100 * u, 0.0, 255.0));
                row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(128 + 100 * v, 0.0, 255.0));
            }
        }
    });
    capture_detail::writeBGR(capture_detail::rotateQuarterTurns(sensor, request.quarterTurns), out);
    return FrameOutcome::frame();
}

}  // namespace kit
