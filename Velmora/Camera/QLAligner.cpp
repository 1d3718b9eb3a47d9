#include "Velmora/Camera/QLAligner.h"

#include "kit/foundation/Console.h"
#include "kit/imaging/CIFilter.h"
#include "kit/imaging/CIVector.h"
#include "kit/vision/VNImageRequestHandler.h"
#include "kit/vision/VNRequest.h"

namespace velmora {

std::optional<kit::simd_float3x3> QLAligner::registerFrame(const kit::CIImage& reference,
                                                           const kit::CIImage& floating) const {
    kit::VNImageRequestHandler handler(reference, {});
    auto request = kit::VNHomographicImageRegistrationRequest::initWithTargetedCIImage(floating, {}, nullptr);
    kit::VNError error;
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
        const kit::simd_float3 p = h * kit::simd_float3{x, y, 1.0f};
        const float X = p.x / p.z, Y = p.y / p.z;
        return kit::Point{static_cast<double>(X), static_cast<double>(Y)};
    };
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

}  // namespace velmora
