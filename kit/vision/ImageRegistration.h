#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Homography.h"
#include "kit/vision/LumaPlane.h"

namespace kit {

// Homographic registration of luminance images onto a fixed reference.
//
// Coordinates here are top-down image coordinates of the full-resolution frame: the pixel in
// column c and row r (row 0 at the top) covers [c, c+1] × [r, r+1]. Inputs are luminance planes
// reduced by a power of two (see makeReducedLuma and reductionFor); the estimate is computed on a
// pyramid built from them.
//
// Method: inverse-compositional Lucas–Kanade on the eight homography parameters, coarse to fine,
// on a spatially spread subset of high-gradient reference pixels; everything that depends only on
// the reference (pyramid, gradients, steepest-descent images, Hessians) is built once by
// RegistrationReference. Pixels whose residual is far off the robust residual scale (moving
// water, passing lights, a bus or a passer-by close to the camera, occlusions) are left out per
// iteration; the scale and the frame's gain and offset are measured on what stays still, so up
// to about half of the frame may move on its own. When the direct method fails or lands on an
// implausible estimate, ORB features matched with RANSAC give a new start. Every estimate passes
// sanity checks before it is returned: enough overlap and inliers, and inliers that differ by
// little more than the frames' noise.

struct RegistrationResult {
    // Maps floating-frame coordinates onto reference-frame coordinates (top-down, full frame).
    std::optional<Homography> floatingToReference;
    // Why there is no estimate (empty on success).
    std::string failure;
    // Quality of the final estimate, on the finest level used.
    double correlation = 0;  // between reference and warped floating intensities, on the inliers
    double inlierFraction = 0;
    double residualSigma = 0;
    bool usedFeatures = false;
    int iterations = 0;
    // Time spent smoothing and reducing the floating image into its pyramid (the rest of a call is
    // the solver's), for profiles.
    double pyramidSeconds = 0;
};

class RegistrationReference;

class ImageRegistration {
public:
    // The reduction of the finest level registration uses for a frame of this size: 2 for frames
    // up to about 2200 pixels on their longer side, 4 up to 4400, and so on.
    static int reductionFor(int frameWidth, int frameHeight);

    // Builds the reference model of a frame `frameWidth` × `frameHeight` from its luminance reduced
    // by `reduction` (moved in). Expensive: build once per reference and reuse.
    static std::shared_ptr<RegistrationReference> makeReference(LumaPlane reduced, int reduction, int frameWidth,
                                                                int frameHeight);

    // Registers a floating frame (luminance reduced as the reference's, same frame size) onto the
    // reference.
    // `start` is a first guess of the floating → reference mapping (the previous frame's estimate);
    // identity when absent.
    static RegistrationResult registerFrame(const RegistrationReference& reference, const LumaPlane& floatingReduced,
                                            const std::optional<Homography>& start = std::nullopt);
};

}  // namespace kit
