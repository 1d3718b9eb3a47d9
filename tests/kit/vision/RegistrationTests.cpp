// Homographic registration: recovery of known hand-held motion from the synthetic scene, through
// the request handler on Core Image recipes, and the cases that must give no result or an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kit/capture/SyntheticScene.h"
#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/imaging/CIImage.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/vision/ImageRegistration.h"
#include "kit/vision/VNImageRequestHandler.h"

namespace {

using namespace kit;

constexpr int kWidth = 540, kHeight = 960;

SyntheticScene& scene() {
    static SyntheticScene s([] {
        SyntheticSceneOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.maxShift = 20;  // the shake scales with the frame: 40 px on a 1080-wide frame
        o.minimumZoom = 0.5;
        return o;
    }());
    return s;
}

struct Outcome {
    bool performed = false;
    std::string error;
    std::optional<Homography> homography;
};

Outcome registerImages(const CIImage& reference, const CIImage& floating) {
    VNImageRequestHandler handler(reference);
    auto request = VNHomographicImageRegistrationRequest::initWithTargetedCIImage(floating);
    VNError error;
    Outcome out;
    out.performed = handler.performRequests({request}, &error);
    out.error = error.localizedDescription;
    if (!request->results().empty()) {
        auto* o = dynamic_cast<VNHomographicImageAlignmentObservation*>(request->results().front().get());
        if (o) out.homography = Homography::fromSimd(o->warpTransform);
    }
    return out;
}

// Mean and largest corner distance between an estimate and the truth, in frame pixels.
std::pair<double, double> cornerError(const Homography& estimate, const Homography& truth) {
    double mean = 0;
    double worst = maxCornerDistance(estimate, truth, kWidth, kHeight, &mean);
    return {mean, worst};
}

std::shared_ptr<PixelBuffer> uniformBuffer(uint8_t value) {
    auto b = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA8);
    for (int y = 0; y < kHeight; ++y) std::memset(b->baseAddress() + y * b->bytesPerRow(), value, b->bytesPerRow());
    return b;
}

// An RGBA32Float texture with the colours of a BGRA8 buffer, as the exposure pipeline's reference.
std::shared_ptr<MTLTexture> floatTexture(const PixelBuffer& bgra) {
    auto device = MTLCreateSystemDefaultDevice();
    if (!device) return nullptr;
    auto d = MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, bgra.width(), bgra.height());
    d.usage = MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite;
    auto t = device->newTextureWithDescriptor(d);
    for (int y = 0; y < bgra.height(); ++y) {
        const uint8_t* s = bgra.baseAddress() + y * bgra.bytesPerRow();
        auto* o = reinterpret_cast<float*>(t->contents() + y * t->bytesPerRow());
        for (int x = 0; x < bgra.width(); ++x) {
            o[4 * x] = s[4 * x + 2] / 255.0f;
            o[4 * x + 1] = s[4 * x + 1] / 255.0f;
            o[4 * x + 2] = s[4 * x] / 255.0f;
            o[4 * x + 3] = 1.0f;
        }
    }
    return t;
}

// A burst registered frame by frame onto its first frame recovers the true motion to a fraction
// of a pixel, for camera buffers of both kinds and every field of view.
TEST(Registration, RecoversHandheldMotionOfABurst) {
    struct Case {
        PixelFormat format;
        double zoom;
    };
    for (const Case& c : {Case{PixelFormat::YUV420BiPlanarFullRange, 1.0}, Case{PixelFormat::BGRA8, 1.0},
                          Case{PixelFormat::YUV420BiPlanarVideoRange, 0.5}, Case{PixelFormat::BGRA8, 2.0}}) {
        SCOPED_TRACE("format " + std::to_string(static_cast<unsigned>(c.format)) + " zoom " + std::to_string(c.zoom));
        const int64_t first = 100;
        CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(first, c.format, c.zoom));
        double sumMean = 0, worst = 0;
        const int frames = 12;
        for (int i = 1; i <= frames; ++i) {
            auto buffer = scene().renderFrame(first + 2 * i, c.format, c.zoom);
            Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(buffer));
            ASSERT_TRUE(r.performed) << r.error;
            ASSERT_TRUE(r.homography) << "frame " << i;
            Homography truth = Homography::fromSimd(scene().trueHomography(first + 2 * i, first, c.zoom));
            auto [mean, max] = cornerError(*r.homography, truth);
            sumMean += mean;
            worst = std::max(worst, max);
        }
        EXPECT_LT(sumMean / frames, 0.15);
        EXPECT_LT(worst, 0.5);
    }
}

// A frame whose brightness changed against the reference (the exposure or the light changed)
// registers as precisely: gain and offset are estimated along with the motion.
TEST(Registration, RegistersFramesOfAnotherBrightness) {
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(200, PixelFormat::BGRA8));
    struct Case {
        double gain, offset;
    };
    for (const Case& c : {Case{1.25, 8}, Case{0.7, -5}, Case{1.0, 25}}) {
        SCOPED_TRACE("gain " + std::to_string(c.gain) + " offset " + std::to_string(c.offset));
        auto buffer = scene().renderFrame(206, PixelFormat::BGRA8);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    row[4 * x + k] = static_cast<uint8_t>(std::clamp(c.gain * row[4 * x + k] + c.offset, 0.0, 255.0));
        }
        Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(buffer));
        ASSERT_TRUE(r.homography);
        auto [mean, max] = cornerError(*r.homography, Homography::fromSimd(scene().trueHomography(206, 200)));
        EXPECT_LT(max, 0.3);
    }
}

// The exposure pipeline registers camera buffers onto its first frame held as a float texture.
TEST(Registration, RegistersCameraFramesOntoAFloatTextureReference) {
    auto first = scene().renderFrame(300, PixelFormat::BGRA8);
    auto texture = floatTexture(*first);
    if (!texture) GTEST_SKIP() << "no compute device";
    // The converting kernel writes whole 16 × 16 groups only: the last columns (540 = 33 × 16 + 12)
    // keep whatever the memory held before, here NaN and huge values.
    for (size_t y = 0; y < texture->height(); ++y) {
        auto* row = reinterpret_cast<float*>(texture->contents() + y * texture->bytesPerRow());
        for (size_t x = 528; x < texture->width(); ++x)
            for (int c = 0; c < 4; ++c) row[4 * x + c] = (x + y) % 2 ? std::nanf("") : 1e30f;
    }
    CIImage reference = CIImage::imageWithMTLTexture(texture);
    for (int64_t i : {303, 309, 318}) {
        Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(
                                                  scene().renderFrame(i, PixelFormat::YUV420BiPlanarFullRange)));
        ASSERT_TRUE(r.homography) << "frame " << i;
        auto [mean, max] = cornerError(*r.homography, Homography::fromSimd(scene().trueHomography(i, 300)));
        EXPECT_LT(mean, 0.2) << "frame " << i;
        EXPECT_LT(max, 0.5) << "frame " << i;
    }
}

// A recipe that is not a plain buffer is rendered before registration; its extent's origin is
// part of its coordinates.
TEST(Registration, RegistersDerivedRecipesInTheirOwnCoordinates) {
    if (!MTLCreateSystemDefaultDevice()) GTEST_SKIP() << "no compute device";
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(400, PixelFormat::BGRA8));
    CIImage frame = CIImage::imageWithCVPixelBuffer(scene().renderFrame(404, PixelFormat::BGRA8));
    // Moved by (7, -3): the same pixels, at other coordinates.
    CIImage moved = frame.imageByApplyingTransform(AffineTransform::translation(7, -3));
    Outcome r = registerImages(reference, moved);
    ASSERT_TRUE(r.homography);
    Homography truth = Homography::fromSimd(scene().trueHomography(404, 400)) * Homography::translation(-7, 3);
    auto [mean, max] = cornerError(*r.homography, truth);
    EXPECT_LT(mean, 0.2);
    EXPECT_LT(max, 0.5);
}

// A jump larger than the direct method's reach is found through matched features.
TEST(Registration, RecoversALargeJump) {
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(500, PixelFormat::BGRA8));
    // A frame from far away in time shows the scene from a quite different pose: build one from
    // the reference's pixels moved by 60 px and turned by 3 degrees instead.
    auto base = scene().renderFrame(500, PixelFormat::BGRA8);
    SyntheticSceneOptions o = scene().options();
    const double a = 3.0 * 3.14159265358979 / 180;
    Homography motion;  // floating → reference
    motion.m = {std::cos(a), -std::sin(a), 60, std::sin(a), std::cos(a), -45, 0, 0, 1};
    auto moved = PixelBuffer::create(o.width, o.height, PixelFormat::BGRA8);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            double fx, fy;  // Core Image coordinates of the pixel centre, mapped into the reference
            motion.apply(x + 0.5, o.height - y - 0.5, fx, fy);
            int sx = std::clamp(static_cast<int>(fx), 0, o.width - 1);
            int sy = std::clamp(o.height - 1 - static_cast<int>(fy), 0, o.height - 1);
            std::memcpy(moved->baseAddress() + y * moved->bytesPerRow() + 4 * x,
                        base->baseAddress() + sy * base->bytesPerRow() + 4 * sx, 4);
        }
    Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(moved));
    ASSERT_TRUE(r.homography);
    auto [mean, max] = cornerError(*r.homography, motion);
    EXPECT_LT(max, 1.0);  // nearest-neighbour resampling of the test frame limits the precision
}

// Frames without usable detail give no result and no error: a dark frame, a covered lens, a
// uniform grey frame; and nothing registers onto a reference without detail.
TEST(Registration, FramesWithoutDetailGiveNoResult) {
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(600, PixelFormat::BGRA8));
    struct Case {
        const char* name;
        CIImage reference, floating;
    };
    CIImage good = CIImage::imageWithCVPixelBuffer(scene().renderFrame(602, PixelFormat::BGRA8));
    const Case cases[] = {
        {"dark", reference,
         CIImage::imageWithCVPixelBuffer(scene().renderFrame(602, PixelFormat::BGRA8, 1.0, SyntheticFrameKind::dark))},
        {"covered", reference,
         CIImage::imageWithCVPixelBuffer(scene().renderFrame(602, PixelFormat::YUV420BiPlanarFullRange, 1.0,
                                                             SyntheticFrameKind::covered))},
        {"grey", reference, CIImage::imageWithCVPixelBuffer(uniformBuffer(128))},
        {"grey reference", CIImage::imageWithCVPixelBuffer(uniformBuffer(90)), good},
        {"covered reference",
         CIImage::imageWithCVPixelBuffer(scene().renderFrame(600, PixelFormat::BGRA8, 1.0, SyntheticFrameKind::covered)),
         good},
    };
    for (const Case& c : cases) {
        Outcome r = registerImages(c.reference, c.floating);
        EXPECT_TRUE(r.performed) << c.name << ": " << r.error;
        EXPECT_FALSE(r.homography) << c.name;
    }
    // A good frame still registers onto the reference after the bad ones.
    EXPECT_TRUE(registerImages(reference, good).homography);
}

// A different scene entirely (another seed) is not the reference: no plausible registration.
TEST(Registration, AnUnrelatedSceneGivesNoResult) {
    SyntheticSceneOptions o = scene().options();
    o.seed = 99;
    SyntheticScene other(o);
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(700, PixelFormat::BGRA8));
    Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(other.renderFrame(700, PixelFormat::BGRA8)));
    EXPECT_TRUE(r.performed);
    EXPECT_FALSE(r.homography);
}

// Something passing close in front of the camera that hides the whole scene leaves nothing to
// register on, however much detail it has: no result, even right after a good frame whose
// estimate the next one starts from.
TEST(Registration, AViewFilledByAPassingObjectGivesNoResult) {
    SyntheticSceneOptions o = scene().options();
    o.movingObjectArea = 1;  // fills the view from about 13.9 s to 14.1 s
    o.movingObjectStart = 12.5;
    SyntheticScene passing(o);
    ASSERT_EQ(passing.movingObjectCoverage(passing.timeOfFrame(421), kWidth, kHeight), 1.0);
    CIImage reference = CIImage::imageWithCVPixelBuffer(passing.renderFrame(360, PixelFormat::BGRA8));
    ASSERT_TRUE(registerImages(reference, CIImage::imageWithCVPixelBuffer(passing.renderFrame(380, PixelFormat::BGRA8)))
                    .homography);
    Outcome r = registerImages(reference, CIImage::imageWithCVPixelBuffer(passing.renderFrame(421, PixelFormat::BGRA8)));
    EXPECT_TRUE(r.performed);
    EXPECT_FALSE(r.homography);
}

// A large object with sharp detail of its own crossing the view during an exposure is left out:
// every frame registers on the still scene as precisely as without it. When the object is already
// in the first frame, and so in the reference, some frames may be refused, but none is registered
// wrongly.
TEST(Registration, RegistersPastALargeObjectCrossingTheView) {
    struct Case {
        double area;
        double start;  // seconds: the object's leading edge enters the view; the reference is at 0
        int registered;  // at least, of the 14 frames
    };
    for (const Case& c : {Case{0.1, 0.0, 14}, Case{0.2, 0.0, 14}, Case{0.3, 0.0, 14}, Case{0.2, -1.0, 7}}) {
        SCOPED_TRACE("area " + std::to_string(c.area) + " start " + std::to_string(c.start));
        SyntheticSceneOptions o = scene().options();
        o.minimumZoom = 1;
        o.movingObjectArea = c.area;
        o.movingObjectStart = c.start;
        o.movingObjectCrossing = 3;
        SyntheticScene crossing(o);
        CIImage reference = CIImage::imageWithCVPixelBuffer(crossing.renderFrame(0, PixelFormat::YUV420BiPlanarFullRange));
        double coverage = 0;
        int registered = 0;
        for (int64_t i = 6; i < 90; i += 6) {
            coverage = std::max(coverage, crossing.movingObjectCoverage(crossing.timeOfFrame(i), kWidth, kHeight));
            Outcome r = registerImages(
                reference, CIImage::imageWithCVPixelBuffer(crossing.renderFrame(i, PixelFormat::YUV420BiPlanarFullRange)));
            if (!r.homography) continue;
            ++registered;
            auto [mean, max] = cornerError(*r.homography, Homography::fromSimd(crossing.trueHomography(i, 0)));
            EXPECT_LT(max, 0.3) << "frame " << i;
        }
        EXPECT_GE(registered, c.registered);
        EXPECT_GT(coverage, c.area - 0.01);  // the object did cover its share
    }
}

// Images that cannot be registered at all are errors with a description, and no result.
TEST(Registration, UnusableImagesAreErrors) {
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(800, PixelFormat::BGRA8));
    auto small = PixelBuffer::create(kWidth / 2, kHeight / 2, PixelFormat::BGRA8);
    const std::pair<const char*, CIImage> cases[] = {
        {"other size", CIImage::imageWithCVPixelBuffer(small)},
        {"unbounded", reference.imageByClampingToExtent()},
        {"empty", CIImage()},
    };
    for (const auto& [name, floating] : cases) {
        Outcome r = registerImages(reference, floating);
        EXPECT_FALSE(r.performed) << name;
        EXPECT_FALSE(r.error.empty()) << name;
        EXPECT_FALSE(r.homography) << name;
    }
}

// Two exposures in turn: each frame is registered onto its own reference, whatever was registered
// onto the other one in between.
TEST(Registration, AlternatingReferencesKeepTheirOwnEstimates) {
    CIImage a = CIImage::imageWithCVPixelBuffer(scene().renderFrame(900, PixelFormat::BGRA8));
    CIImage b = CIImage::imageWithCVPixelBuffer(scene().renderFrame(960, PixelFormat::BGRA8));
    for (int i = 1; i <= 4; ++i) {
        for (auto [ref, first] : {std::pair{a, 900}, std::pair{b, 960}}) {
            int64_t index = first + 3 * i;
            Outcome r = registerImages(ref, CIImage::imageWithCVPixelBuffer(scene().renderFrame(index, PixelFormat::BGRA8)));
            ASSERT_TRUE(r.homography) << index;
            auto [mean, max] = cornerError(*r.homography, Homography::fromSimd(scene().trueHomography(index, first)));
            EXPECT_LT(max, 0.5) << index;
        }
    }
}

// The completion handler runs with the request's results in place.
TEST(Registration, CompletionHandlerSeesResults) {
    CIImage reference = CIImage::imageWithCVPixelBuffer(scene().renderFrame(1000, PixelFormat::BGRA8));
    size_t seen = 99;
    bool errorSeen = true;
    auto request = VNHomographicImageRegistrationRequest::initWithTargetedCIImage(
        CIImage::imageWithCVPixelBuffer(scene().renderFrame(1002, PixelFormat::BGRA8)), {},
        [&](VNRequest& r, const VNError* error) {
            seen = r.results().size();
            errorSeen = error != nullptr;
        });
    VNImageRequestHandler handler(reference);
    EXPECT_TRUE(handler.performRequests({request}));
    EXPECT_EQ(seen, 1u);
    EXPECT_FALSE(errorSeen);
}

}  // namespace

namespace {

// A luminance plane at half resolution straight from a BGRA buffer.
kit::LumaPlane halfLuma(const kit::PixelBuffer& b) {
    kit::LumaSourceView v;
    v.layout = kit::LumaLayout::BGRA8;
    v.data = b.baseAddress();
    v.bytesPerRow = b.bytesPerRow();
    v.width = b.width();
    v.height = b.height();
    kit::LumaPlane p;
    kit::makeHalfResolutionLuma(v, p);
    return p;
}

// A first guess far off (a stale estimate) sends the direct method astray; matched features give
// it a new start and the result is as precise as ever.
TEST(Registration, FeaturesRescueAWrongStart) {
    auto reference = scene().renderFrame(1100, kit::PixelFormat::BGRA8);
    auto floating = scene().renderFrame(1106, kit::PixelFormat::BGRA8);
    auto model = kit::ImageRegistration::makeReference(halfLuma(*reference), 2, kWidth, kHeight);
    kit::Homography wrong = kit::Homography::translation(-120, 90);
    kit::RegistrationResult r = kit::ImageRegistration::registerFrame(*model, halfLuma(*floating), wrong);
    ASSERT_TRUE(r.floatingToReference) << r.failure;
    EXPECT_TRUE(r.usedFeatures);
    // The engine works top-down; the truth is in Core Image coordinates.
    kit::Homography truth = kit::Homography::fromSimd(scene().trueHomography(1106, 1100)).flippedVertically(kHeight);
    double mean = 0;
    EXPECT_LT(kit::maxCornerDistance(*r.floatingToReference, truth, kWidth, kHeight, &mean), 0.5);
}

}  // namespace
