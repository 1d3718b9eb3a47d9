#pragma once
#include "kit/graphics/SimdTypes.h"

namespace kit {

// A result of an image-analysis request.
class VNObservation {
public:
    virtual ~VNObservation() = default;
    // How sure the analysis is of the result, 0…1.
    float confidence = 1.0f;
};

// The alignment of a floating image onto a reference image.
class VNImageAlignmentObservation : public VNObservation {};

// A homographic alignment. `warpTransform` maps points of the floating (targeted) image onto the
// reference image, in image coordinates with the origin at the bottom-left, as a column-major
// 3 × 3 matrix: (X, Y, Z) = c0·x + c1·y + c2, the point being (X / Z, Y / Z).
class VNHomographicImageAlignmentObservation : public VNImageAlignmentObservation {
public:
    simd_float3x3 warpTransform;
};

}  // namespace kit
