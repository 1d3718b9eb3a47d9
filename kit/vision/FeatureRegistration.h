#pragma once
// Registration's fallback for motion too large for the dense alignment to start from: ORB
// features of the reference matched against a frame's, the homography fitted with RANSAC.
// Used by ImageRegistration only.
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "kit/graphics/Homography.h"
#include "kit/vision/LumaPlane.h"

namespace kit {

// The reference frame's features, found on first use (one thread finds them; every frame's
// estimate reads them).
class ReferenceFeatures {
public:
    // Estimates floating → reference (full frame, top-down) from `referenceLevel` and
    // `floatingLevel`, the same pyramid level of the two frames, `scale` level pixels to a frame
    // pixel. None when either has too few features or too few matches agree.
    std::optional<Homography> estimate(const LumaPlane& referenceLevel, double scale, const LumaPlane& floatingLevel) const;

private:
    mutable std::once_flag once_;
    mutable std::vector<cv::KeyPoint> keypoints_;
    mutable cv::Mat descriptors_;
};

}  // namespace kit
