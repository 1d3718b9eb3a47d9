// QLAligner: corner projection in 32-bit arithmetic, the perspective warp's parameters and extent,
// and the console lines of registration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Velmora/Camera/QLAligner.h"
#include "kit/capture/SyntheticScene.h"
#include "kit/foundation/Console.h"
#include "kit/imaging/CIContext.h"
#include "kit/graphics/PixelBuffer.h"

#include "ReferenceRender.h"

namespace {

using kit::simd_float3x3;
using velmora::CornerSet;
using velmora::QLAligner;

simd_float3x3 columns(kit::simd_float3 c0, kit::simd_float3 c1, kit::simd_float3 c2) {
    return simd_float3x3::fromColumns(c0, c1, c2);
}

void expectCorners(const CornerSet& c, const std::array<kit::Point, 4>& expected, const std::string& name) {
    const kit::Point got[4] = {c.topLeft, c.topRight, c.bottomLeft, c.bottomRight};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].x, expected[i].x) << name << " corner " << i;
        EXPECT_EQ(got[i].y, expected[i].y) << name << " corner " << i;
    }
}

TEST(QLAligner, PerspectiveCornersMapTheExtentInOrder) {
    const QLAligner aligner;
    const kit::Rect extent(10, 20, 100, 50);  // minX 10, maxX 110, minY 20, maxY 70
    struct Case {
        const char* name;
        simd_float3x3 h;
        std::array<kit::Point, 4> corners;  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {"identity", simd_float3x3::identity(), {{{10, 70}, {110, 70}, {10, 20}, {110, 20}}}},
        {"translation", columns({1, 0, 0}, {0, 1, 0}, {5, -3, 1}), {{{15, 67}, {115, 67}, {15, 17}, {115, 17}}}},
        {"Z scaled by 2", columns({1, 0, 0}, {0, 1, 0}, {0, 0, 2}), {{{5, 35}, {55, 35}, {5, 10}, {55, 10}}}},
        // Z = 1 + x / 128 differs per corner (exactly representable): each corner is divided by
        // its own Z, in float.
        {"perspective", columns({1, 0, 1.0f / 128}, {0, 1, 0}, {0, 0, 1}),
         {{{10 / 1.078125f, 70 / 1.078125f},
           {110 / 1.859375f, 70 / 1.859375f},
           {10 / 1.078125f, 20 / 1.078125f},
           {110 / 1.859375f, 20 / 1.859375f}}}},
    };
    for (const Case& c : cases) {
        // Expected values written in float, widened: the arithmetic is 32-bit.
        std::array<kit::Point, 4> expected;
        for (int i = 0; i < 4; ++i)
            expected[i] = {static_cast<double>(static_cast<float>(c.corners[i].x)),
                           static_cast<double>(static_cast<float>(c.corners[i].y))};
        expectCorners(aligner.perspectiveCorners(c.h, extent), expected, c.name);
    }
}

TEST(QLAligner, PerspectiveCornersRoundTheExtentTo32BitFirst) {
    const QLAligner aligner;
    const CornerSet c = aligner.perspectiveCorners(simd_float3x3::identity(), kit::Rect(0.1, 0.2, 1000.3, 1));
    EXPECT_EQ(c.topLeft.x, static_cast<double>(0.1f));
    EXPECT_NE(c.topLeft.x, 0.1);
    EXPECT_EQ(c.topRight.x, static_cast<double>(static_cast<float>(0.1 + 1000.3)));
    EXPECT_EQ(c.bottomLeft.y, static_cast<double>(0.2f));
}

// A small image with one marked pixel, to see where the warp puts it.
kit::CIImage markedImage(int w, int h, int markX, int markRowFromTop) {
    auto b = kit::PixelBuffer::create(w, h, kit::PixelFormat::BGRA8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->baseAddress() + y * b->bytesPerRow();
        for (int x = 0; x < w; ++x) {
            bool mark = x == markX && y == markRowFromTop;
            row[4 * x] = row[4 * x + 1] = mark ? 255 : 0;
            row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
    return kit::CIImage::imageWithCVPixelBuffer(b);
}

TEST(QLAligner, WarpImageMapsTheCornersWithThePerspectiveFilter) {
    const QLAligner aligner;
    // 8 × 6 image; the marked pixel is the bottom-right one (column 7, bottom row), centre (7.5, 0.5).
    kit::CIImage image = markedImage(8, 6, 7, 5);

    // Identity: the image stays in place.
    kit::CIImage same = aligner.warpImage(image, simd_float3x3::identity());
    EXPECT_EQ(same.extent(), image.extent());

    // Scale x by 2, y by 3, then move by (10, 20): corners land at (10..26, 20..38).
    simd_float3x3 h = columns({2, 0, 0}, {0, 3, 0}, {10, 20, 1});
    kit::CIImage warped = aligner.warpImage(image, h);
    ASSERT_FALSE(warped.isEmpty());  // the filter accepted all four named corners
    EXPECT_EQ(warped.extent(), kit::Rect(10, 20, 16, 18));
    // The bottom-right source pixel (corner (maxX, minY)) lands at the bottom-right of the result.
    float rgba[4];
    kit::referenceSample(warped, {2 * 7.5 + 10, 3 * 0.5 + 20}, rgba);
    EXPECT_NEAR(rgba[1], 1.0f, 1e-4);  // the mark is green and blue
    // The top-left source pixel stays unmarked at the top-left.
    kit::referenceSample(warped, {2 * 0.5 + 10, 3 * 5.5 + 20}, rgba);
    EXPECT_NEAR(rgba[1], 0.0f, 1e-4);
}

// A transform that places the frame nowhere (collapsed, folded, through infinity, not a number)
// gives no aligned frame, so the exposure drops it instead of averaging in an empty (black) image;
// ordinary hand-held transforms give the frame cropped to the reference.
TEST(QLAligner, DegenerateTransformsGiveNoAlignedFrame) {
    const QLAligner aligner;
    kit::CIImage image = markedImage(64, 48, 3, 3);
    const kit::Rect reference = image.extent();
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        simd_float3x3 h;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"identity", simd_float3x3::identity(), true},
        {"shift and slight turn", columns({0.999f, 0.02f, 0}, {-0.02f, 0.999f, 0}, {3, -2, 1}), true},
        {"slight perspective", columns({1, 0, 0.0005f}, {0, 1, -0.0004f}, {0, 0, 1}), true},
        {"all zeros", columns({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), false},
        {"collapsed onto a line", columns({1, 1, 0}, {1, 1, 0}, {0, 0, 1}), false},
        {"collapsed onto a point", columns({0, 0, 0}, {0, 0, 0}, {5, 5, 1}), false},
        {"mirrored (folded)", columns({-1, 0, 0}, {0, 1, 0}, {64, 0, 1}), true},
        {"a corner behind the horizon", columns({1, 0, -0.02f}, {0, 1, 0}, {0, 0, 1}), false},
        {"not a number", columns({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QLAligner::isUsableTransform(c.h, image.extent()), c.usable);
        auto aligned = aligner.warpOntoReference(image, c.h, reference);
        EXPECT_EQ(aligned.has_value(), c.usable);
        if (aligned) {
            EXPECT_EQ(aligned->extent(), reference);
        }
    }
}

kit::SyntheticScene& scene() {
    static kit::SyntheticScene s([] {
        kit::SyntheticSceneOptions o;
        o.width = 540;
        o.height = 960;
        o.maxShift = 20;
        return o;
    }());
    return s;
}

kit::CIImage frame(int64_t index, kit::SyntheticFrameKind kind = kit::SyntheticFrameKind::normal) {
    return kit::CIImage::imageWithCVPixelBuffer(
        scene().renderFrame(index, kit::PixelFormat::YUV420BiPlanarFullRange, 1.0, kind));
}

TEST(QLAligner, RegisterFrameReturnsTheHomographyOntoTheReference) {
    kit::ConsoleCapture console;
    const QLAligner aligner;
    kit::CIImage reference = frame(0);
    for (int64_t i : {2, 5, 9}) {
        auto h = aligner.registerFrame(reference, frame(i));
        ASSERT_TRUE(h) << i;
        kit::Homography truth = kit::Homography::fromSimd(scene().trueHomography(i, 0));
        EXPECT_LT(kit::maxCornerDistance(kit::Homography::fromSimd(*h), truth, 540, 960), 0.5) << i;
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST(QLAligner, UnregistrableFramesPrintCouldNotRegister) {
    const QLAligner aligner;
    kit::CIImage reference = frame(20);
    auto grey = kit::PixelBuffer::create(540, 960, kit::PixelFormat::BGRA8);
    for (int y = 0; y < 960; ++y) std::memset(grey->baseAddress() + y * grey->bytesPerRow(), 128, grey->bytesPerRow());
    // Something with detail of its own passing close in front of the camera, hiding all of the
    // scene at frame 22 (0.73 s).
    kit::SyntheticSceneOptions o = scene().options();
    o.movingObjectArea = 1;
    o.movingObjectStart = -0.77;
    const kit::SyntheticScene passing(o);
    ASSERT_EQ(passing.movingObjectCoverage(passing.timeOfFrame(22), 540, 960), 1.0);
    const std::pair<const char*, kit::CIImage> cases[] = {
        {"dark", frame(22, kit::SyntheticFrameKind::dark)},
        {"covered", frame(22, kit::SyntheticFrameKind::covered)},
        {"featureless", kit::CIImage::imageWithCVPixelBuffer(grey)},
        {"hidden by a passing object",
         kit::CIImage::imageWithCVPixelBuffer(passing.renderFrame(22, kit::PixelFormat::YUV420BiPlanarFullRange))},
    };
    for (const auto& [name, floating] : cases) {
        kit::ConsoleCapture console;
        EXPECT_FALSE(aligner.registerFrame(reference, floating)) << name;
        EXPECT_EQ(console.lines(), std::vector<std::string>{"Could not register"}) << name;
    }
}

TEST(QLAligner, AnErrorPrintsItsTextThenCouldNotRegister) {
    const QLAligner aligner;
    kit::ConsoleCapture console;
    auto small = kit::PixelBuffer::create(270, 480, kit::PixelFormat::BGRA8);
    EXPECT_FALSE(aligner.registerFrame(frame(30), kit::CIImage::imageWithCVPixelBuffer(small)));
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The reference and targeted images differ in size.");
    EXPECT_EQ(lines[1], "Could not register");
}

}  // namespace
