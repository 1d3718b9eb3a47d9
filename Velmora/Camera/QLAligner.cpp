/*
 * Aligns one frame onto a reference with a homography. registerFrame asks the vision layer for the
 * transform between the two frames. warpOntoReference vets it with isUsableTransform, and
 * warpImage feeds the corners from perspectiveCorners to a perspective-transform filter. The
 * result is edge-clamped and cropped to the reference frame, and a failing step yields none or an
 * empty image instead of a bad warp.
 */
#include "Velmora/Camera/QLAligner.h"

#include <cmath>

#include "kit/foundation/Console.h"
#include "kit/imaging/CIFilter.h"
#include "kit/imaging/CIVector.h"
#include "kit/vision/VNImageRequestHandler.h"
#include "kit/vision/VNRequest.h"

namespace velmora {

std::optional<kit::simd_float3x3> QLAligner::registerFrame(const kit::CIImage& reference,
                                                           const kit::CIImage& floating) const {
    // The handler holds the reference and the request targets the floating frame, so the result
    // relates the two frames.
    kit::VNImageRequestHandler handler(reference, {});
    auto request = kit::VNHomographicImageRegistrationRequest::initWithTargetedCIImage(floating, {}, nullptr);
    kit::VNError error;
    // A failed request only logs; its results are still inspected below, and empty results lead to
    // "Could not register".
    if (!handler.performRequests({request}, &error)) kit::print(error.localizedDescription);
    const auto& results = request->results();
    if (!results.empty()) {
        if (auto* alignment = dynamic_cast<kit::VNHomographicImageAlignmentObservation*>(results.front().get()))
            return alignment->warpTransform;
    }
    kit::print("Could not register");
    return std::nullopt;
}

CornerSet QLAligner::perspectiveCorners(const kit::simd_float3x3& h, const kit::Rect& extent) const {
    const float minX = static_cast<float>(extent.minX()), maxX = static_cast<float>(extent.maxX());
    const float minY = static_cast<float>(extent.minY()), maxY = static_cast<float>(extent.maxY());
    auto map = [&h](float x, float y) {
        // The corner (x, y, 1) is multiplied by h and divided by z; a z of zero gives infinities,
        // which warpOntoReference screens out beforehand.
        const kit::simd_float3 p = h * kit::simd_float3{x, y, 1.0f};
        const float X = p.x / p.z, Y = p.y / p.z;
        return kit::Point{static_cast<double>(X), static_cast<double>(Y)};
    };
    // With y pointing up, maxY is the top edge. Example: the identity on 0,0,100,50 gives (0,50),
    // (100,50), (0,0), (100,0), in the order of CornerSet's members.
    return {map(minX, maxY), map(maxX, maxY), map(minX, minY), map(maxX, minY)};
}

kit::CIImage QLAligner::warpImage(const kit::CIImage& image, const kit::simd_float3x3& homography) const {
    const CornerSet c = perspectiveCorners(homography, image.extent());
    auto filter = kit::CIFilter::filterWithName("CIPerspectiveTransform");
    filter->setValue(image, "inputImage");
    filter->setValue(kit::CIVector::vectorWithCGPoint(c.topLeft), "inputTopLeft");
    filter->setValue(kit::CIVector::vectorWithCGPoint(c.topRight), "inputTopRight");
    filter->setValue(kit::CIVector::vectorWithCGPoint(c.bottomRight), "inputBottomRight");
    filter->setValue(kit::CIVector::vectorWithCGPoint(c.bottomLeft), "inputBottomLeft");
    // Degenerate corners (a collapsed homography) give no output: the empty image.
    return filter->outputImage().value_or(kit::CIImage());
}

bool QLAligner::isUsableTransform(const kit::simd_float3x3& h, const kit::Rect& extent) {
    if (extent.isEmpty() || !std::isfinite(extent.width()) || !std::isfinite(extent.height())) return false;
    const float xs[4] = {static_cast<float>(extent.minX()), static_cast<float>(extent.maxX()),
                         static_cast<float>(extent.maxX()), static_cast<float>(extent.minX())};
    const float ys[4] = {static_cast<float>(extent.minY()), static_cast<float>(extent.minY()),
                         static_cast<float>(extent.maxY()), static_cast<float>(extent.maxY())};
    double px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        const kit::simd_float3 p = h * kit::simd_float3{xs[i], ys[i], 1.0f};
        // A corner whose z is not positive lies behind the projection, so the quad would fold;
        // such a transform is refused.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !(p.z > 0)) return false;
        px[i] = p.x / p.z;
        py[i] = p.y / p.z;
        if (!std::isfinite(px[i]) || !std::isfinite(py[i])) return false;
    }
    // Corners in the order bottom-left, bottom-right, top-right, top-left: every turn the same way.
    double area = 0;
    int positive = 0, negative = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        // This is the cross product of consecutive edges; all four turns of one sign mean a convex
        // quad with no fold or twist.
        const double turn = (px[j] - px[i]) * (py[k] - py[j]) - (py[j] - py[i]) * (px[k] - px[j]);
        if (turn > 0) ++positive;
        else if (turn < 0) ++negative;  // a straight turn (collinear corners) counts for neither
        // This is the shoelace sum. Example: the identity on 0..100 x 0..50 gives four turns of
        // 5000 and a sum of 10000, so the area is 5000 and it passes the minimum of 1.
        area += px[i] * py[j] - px[j] * py[i];
    }
    return (positive == 4 || negative == 4) && std::fabs(area) / 2 >= 1.0;
}

std::optional<kit::CIImage> QLAligner::warpOntoReference(const kit::CIImage& image, const kit::simd_float3x3& homography,
                                                         const kit::Rect& referenceExtent) const {
    if (!isUsableTransform(homography, image.extent())) return std::nullopt;
    kit::CIImage warped = warpImage(image, homography);
    if (warped.isEmpty() || warped.isInfinite()) return std::nullopt;
    // Clamping repeats the edge pixels outward, which fills any area the warp leaves uncovered
    // before the crop to the reference extent.
    return warped.imageByClampingToExtent().imageByCroppingToRect(referenceExtent);
}

}  // namespace velmora
