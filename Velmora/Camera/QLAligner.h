#pragma once
#include <optional>

#include "kit/graphics/Geometry.h"
#include "kit/imaging/CIImage.h"
#include "kit/graphics/SimdTypes.h"

namespace velmora {

// The four corners of a rectangle after a homography, in the fixed order top-left, top-right,
// bottom-left, bottom-right (Core Image coordinates: the top edge is maxY).
struct CornerSet {
    kit::Point topLeft, topRight, bottomLeft, bottomRight;
};

// Lines up each camera frame of an exposure with the exposure's reference frame: estimates the
// homography that maps a frame onto the reference (image registration) and warps the frame with
// it. Holds no state; any number of calls, on any threads, may share one instance.
class QLAligner {
public:
    // The homography (columns c0, c1, c2; Core Image coordinates) that maps `floating` onto
    // `reference`, or none when the frame cannot be registered. Prints "Could not register" on
    // failure, preceded by the error's description when registration itself reports an error.
    std::optional<kit::simd_float3x3> registerFrame(const kit::CIImage& reference, const kit::CIImage& floating) const;

    // The corners of `extent` mapped through `homography`, computed in 32-bit floats (each corner
    // divided by its own Z) and widened to 64 bits.
    CornerSet perspectiveCorners(const kit::simd_float3x3& homography, const kit::Rect& extent) const;

    // `image` perspective-warped so that its extent's corners land on the mapped corners
    // ("CIPerspectiveTransform"); the result's extent is their bounding box.
    kit::CIImage warpImage(const kit::CIImage& image, const kit::simd_float3x3& homography) const;

    // Whether `homography` maps `extent` onto a proper quadrilateral: every corner finite and in
    // front (Z > 0), the four corners in convex order with an area of at least one pixel. A
    // transform that fails this (collapsed, folded, through infinity) says nothing about where
    // the frame belongs.
    static bool isUsableTransform(const kit::simd_float3x3& homography, const kit::Rect& extent);

    // The frame as the exposure averages it: warped with `homography`, clamped to its extent
    // (edges repeat outwards) and cropped to `referenceExtent`. None when the transform is not
    // usable: such a frame is dropped, never averaged in as an empty (black) image.
    std::optional<kit::CIImage> warpOntoReference(const kit::CIImage& image, const kit::simd_float3x3& homography,
                                                  const kit::Rect& referenceExtent) const;
};

}  // namespace velmora
