// The synthetic hand-held scene: deterministic frames, consistent true motion within the hand's
// limits, bad frames without detail, and the same picture in every buffer format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/capture/SyntheticScene.h"

namespace {

using namespace kit;

SyntheticScene& scene() {
    static SyntheticScene s([] {
        SyntheticSceneOptions o;
        o.width = 270;
        o.height = 480;
        o.maxShift = 10;
        o.seed = 5;
        return o;
    }());
    return s;
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
    for (int p = 0; p < a.planeCount(); ++p)
        for (int y = 0; y < a.planeHeight(p); ++y) {
            size_t bytes = static_cast<size_t>(a.planeWidth(p)) * (a.isPlanar() ? p + 1 : 4);
            if (std::memcmp(a.baseAddress(p) + y * a.bytesPerRow(p), b.baseAddress(p) + y * b.bytesPerRow(p), bytes))
                return false;
        }
    return true;
}

double meanLuma(const PixelBuffer& b) {
    double sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.baseAddress() + y * b.bytesPerRow();
            sum += b.isPlanar() ? p[x] : 0.114 * p[4 * x] + 0.587 * p[4 * x + 1] + 0.299 * p[4 * x + 2];
        }
    return sum / (static_cast<double>(b.width()) * b.height());
}

// Mean absolute horizontal difference of neighbouring luma values: the amount of detail.
double detail(const PixelBuffer& b) {
    double sum = 0;
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* p = b.baseAddress() + y * b.bytesPerRow();
        for (int x = 1; x < b.width(); ++x) sum += std::abs(static_cast<int>(p[x]) - static_cast<int>(p[x - 1]));
    }
    return sum / (static_cast<double>(b.width() - 1) * b.height());
}

TEST(SyntheticScene, FramesAreDeterministic) {
    for (PixelFormat f : {PixelFormat::BGRA8, PixelFormat::YUV420BiPlanarFullRange}) {
        auto a = scene().renderFrame(42, f), b = scene().renderFrame(42, f), c = scene().renderFrame(43, f);
        EXPECT_TRUE(samePixels(*a, *b));
        EXPECT_FALSE(samePixels(*a, *c));
        // Another scene object with the same options renders the same frame.
        SyntheticScene again(scene().options());
        EXPECT_TRUE(samePixels(*a, *again.renderFrame(42, f)));
    }
}

TEST(SyntheticScene, TrueMotionComposesAndStaysWithinTheHandsLimits) {
    const auto& o = scene().options();
    EXPECT_LT(maxCornerDistance(Homography::fromSimd(scene().trueHomography(7, 7)), Homography(), o.width, o.height), 1e-4);
    // Frame a onto c equals frame a onto b, then b onto c.
    Homography ac = Homography::fromSimd(scene().trueHomography(3, 40));
    Homography ab = Homography::fromSimd(scene().trueHomography(3, 17));
    Homography bc = Homography::fromSimd(scene().trueHomography(17, 40));
    EXPECT_LT(maxCornerDistance(ac, bc * ab, o.width, o.height), 1e-3);
    // Over a minute of frames the pose wanders within the limits: the turn of the frame, and the
    // shift of its centre against the first frame's (both poses within the limit).
    double maxShift = 0, maxTurn = 0;
    const Homography first = scene().frameToScene(0, o.width, o.height);
    double rx, ry;
    first.apply(o.width / 2.0, o.height / 2.0, rx, ry);
    for (int i = 0; i < 1800; ++i) {
        Homography g = scene().frameToScene(scene().timeOfFrame(i), o.width, o.height);
        double cx, cy, ex, ey;
        g.apply(o.width / 2.0, o.height / 2.0, cx, cy);
        g.apply(o.width / 2.0 + 100, o.height / 2.0, ex, ey);
        maxTurn = std::max(maxTurn, std::fabs(std::atan2(-(ey - cy), ex - cx)) * 180 / 3.14159265358979);
        maxShift = std::max(maxShift, std::hypot(cx - rx, cy - ry));
    }
    EXPECT_LE(maxTurn, o.maxRotationDegrees + 0.01);
    EXPECT_GT(maxTurn, 0.3 * o.maxRotationDegrees);          // the hand does move
    EXPECT_LE(maxShift, 2 * std::sqrt(2.0) * o.maxShift + 1);  // two poses, each within the limit
    EXPECT_GT(maxShift, 0.5 * o.maxShift);
}

TEST(SyntheticScene, BadFramesHaveNoDetail) {
    auto good = scene().renderFrame(10, PixelFormat::YUV420BiPlanarFullRange);
    auto dark = scene().renderFrame(10, PixelFormat::YUV420BiPlanarFullRange, 1.0, SyntheticFrameKind::dark);
    auto covered = scene().renderFrame(10, PixelFormat::BGRA8, 1.0, SyntheticFrameKind::covered);
    EXPECT_LT(meanLuma(*dark), 6);
    EXPECT_GT(meanLuma(*good), 40);
    auto coveredLuma = scene().renderFrame(10, PixelFormat::YUV420BiPlanarFullRange, 1.0, SyntheticFrameKind::covered);
    EXPECT_GT(detail(*good), 4 * detail(*coveredLuma));
    EXPECT_GT(meanLuma(*covered), 30);  // light comes through the finger
}

TEST(SyntheticScene, FormatsShowTheSamePicture) {
    auto bgra = scene().renderFrame(20, PixelFormat::BGRA8);
    auto full = scene().renderFrame(20, PixelFormat::YUV420BiPlanarFullRange);
    auto video = scene().renderFrame(20, PixelFormat::YUV420BiPlanarVideoRange);
    EXPECT_NEAR(meanLuma(*bgra), meanLuma(*full), 1.0);
    EXPECT_NEAR(16 + meanLuma(*full) * 219 / 255, meanLuma(*video), 1.0);
    // A buffer of another size shows the same view, scaled.
    auto half = PixelBuffer::create(135, 240, PixelFormat::BGRA8);
    scene().render(*half, scene().timeOfFrame(20));
    EXPECT_NEAR(meanLuma(*half), meanLuma(*bgra), 2.0);
}

// A passing object covers the chosen share of the frame while wholly in view, in its upper part,
// and changes nothing else: outside it the frame is pixel for pixel the scene without it; before
// it enters and after it has left the frames are the same as without it.
TEST(SyntheticScene, APassingObjectCoversItsShareAndNothingElse) {
    const auto& plain = scene().options();
    const int W = plain.width, H = plain.height;
    for (double area : {0.1, 0.3}) {
        SCOPED_TRACE("area " + std::to_string(area));
        SyntheticSceneOptions o = plain;
        o.movingObjectArea = area;
        o.movingObjectStart = 1.0;
        o.movingObjectCrossing = 3.0;
        SyntheticScene withObject(o);
        // Frame 75 (2.5 s): the object's middle passes the view's middle, wholly in view.
        const int64_t middle = 75;
        EXPECT_NEAR(withObject.movingObjectCoverage(withObject.timeOfFrame(middle), W, H), area, 0.01);
        for (int64_t outside : {int64_t{15}, int64_t{125}})  // 0.5 s, 4.17 s
            EXPECT_EQ(withObject.movingObjectCoverage(withObject.timeOfFrame(outside), W, H), 0.0) << outside;
        EXPECT_TRUE(samePixels(*withObject.renderFrame(15, PixelFormat::BGRA8), *scene().renderFrame(15, PixelFormat::BGRA8)));

        auto a = withObject.renderFrame(middle, PixelFormat::BGRA8), b = scene().renderFrame(middle, PixelFormat::BGRA8);
        int objectPixels = 0, changedInside = 0, changedOutside = 0, lowRows = 0;
        for (int row = 0; row < H; ++row)
            for (int col = 0; col < W; ++col) {
                const bool inside = withObject.showsMovingObject(col + 0.5, H - row - 0.5, withObject.timeOfFrame(middle), W, H);
                const bool changed = std::memcmp(a->baseAddress() + row * a->bytesPerRow() + 4 * col,
                                                 b->baseAddress() + row * b->bytesPerRow() + 4 * col, 3) != 0;
                objectPixels += inside;
                lowRows += inside && row > H * 6 / 10;
                (inside ? changedInside : changedOutside) += changed;
            }
        EXPECT_NEAR(static_cast<double>(objectPixels) / (W * H), area, 0.01);
        EXPECT_EQ(changedOutside, 0);
        EXPECT_GT(changedInside, objectPixels * 9 / 10);
        EXPECT_EQ(lowRows, 0);
    }
}

}  // namespace
