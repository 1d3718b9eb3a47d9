// Image recipes: their extents, and device renders checked against the plain C++ reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <atomic>
#include <thread>

#include "kit/gpu/Metal.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIFilter.h"
#include "kit/imaging/CIImage.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/imaging/YCbCr.h"
#include "kit/imageio/ImageCoding.h"

#include "ReferenceRender.h"

using namespace kit;

namespace {

void expectRect(const Rect& r, double x, double y, double w, double h, double tol = 1e-9) {
    EXPECT_NEAR(r.minX(), x, tol);
    EXPECT_NEAR(r.minY(), y, tol);
    EXPECT_NEAR(r.width(), w, tol);
    EXPECT_NEAR(r.height(), h, tol);
}

// A BGRA buffer with a smooth but non-symmetric pattern (so flips and turns show).
std::shared_ptr<PixelBuffer> patternBGRA(int w, int h, uint32_t seed = 1) {
    auto pb = PixelBuffer::create(w, h, PixelFormat::BGRA8);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            p[0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);  // B
            p[1] = static_cast<uint8_t>((y * 11) & 255);         // G
            p[2] = static_cast<uint8_t>(rng() & 255);            // R
            p[3] = 255;
        }
    return pb;
}

std::shared_ptr<PixelBuffer> patternYUV(int w, int h, PixelFormat format) {
    auto pb = PixelBuffer::create(w, h, format);
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pb->baseAddress(0)[y * pb->bytesPerRow(0) + x] = static_cast<uint8_t>(16 + rng() % 220);
    for (int y = 0; y < pb->planeHeight(1); ++y)
        for (int x = 0; x < pb->planeWidth(1); ++x) {
            uint8_t* p = pb->baseAddress(1) + y * pb->bytesPerRow(1) + x * 2;
            p[0] = static_cast<uint8_t>(60 + rng() % 140);
            p[1] = static_cast<uint8_t>(60 + rng() % 140);
        }
    return pb;
}

class Imaging : public ::testing::Test {
protected:
    void SetUp() override {
        device = MTLCreateSystemDefaultDevice();
        ASSERT_TRUE(device);
        CIContextOptions o;
        o.workingFormat = CIFormat::RGBAf;
        o.workingColorSpace = std::nullopt;
        o.cacheIntermediates = false;
        o.highQualityDownsample = true;
        context = CIContext::contextWithMTLDevice(device, o);
        ASSERT_TRUE(context);
    }

    // Renders into an RGBA32Float texture and compares every pixel with the reference.
    void expectMatchesReference(const CIImage& image, const Rect& bounds, float tolerance = 2e-4f) {
        int W = static_cast<int>(bounds.width()), H = static_cast<int>(bounds.height());
        std::vector<float> got(static_cast<size_t>(W * H * 4));
        ASSERT_TRUE(context->render(image, got.data(), static_cast<size_t>(W) * 16, bounds, CIFormat::RGBAf, std::nullopt));
        auto want = referenceRender(image, bounds, context->options().highQualityDownsample);
        ASSERT_EQ(want.size(), got.size());
        int bad = 0;
        for (size_t i = 0; i < got.size() && bad < 5; ++i)
            if (!(std::fabs(got[i] - want[i]) <= tolerance)) {
                ++bad;
                ADD_FAILURE() << "pixel " << (i / 4) % W << "," << (i / 4) / W << " channel " << i % 4 << ": got "
                              << got[i] << " want " << want[i];
            }
    }

    std::shared_ptr<MTLDevice> device;
    std::shared_ptr<CIContext> context;
};

TEST(ImageRecipe, ExtentsOfGeometricSteps) {
    auto img = CIImage::imageWithCVPixelBuffer(PixelBuffer::create(1080, 1920, PixelFormat::BGRA8));
    expectRect(img.extent(), 0, 0, 1080, 1920);

    // Clamping makes the extent infinite; cropping brings it back.
    auto clamped = img.imageByClampingToExtent();
    EXPECT_TRUE(clamped.isInfinite());
    expectRect(clamped.imageByCroppingToRect(Rect(-10, -20, 50, 60)).extent(), -10, -20, 50, 60);
    // Cropping a finite image keeps the intersection; a disjoint crop is empty.
    expectRect(img.imageByCroppingToRect(Rect(120, 90, 840, 1120)).extent(), 120, 90, 840, 1120);
    expectRect(img.imageByCroppingToRect(Rect(1000, -5, 500, 10)).extent(), 1000, 0, 80, 5);
    EXPECT_TRUE(img.imageByCroppingToRect(Rect(2000, 0, 5, 5)).isEmpty());

    auto moved = img.imageByApplyingTransform(AffineTransform::translation(-120, -90));
    expectRect(moved.extent(), -120, -90, 1080, 1920);
    auto scaled = img.imageByApplyingTransform(AffineTransform::scale(0.5, 2));
    expectRect(scaled.extent(), 0, 0, 540, 3840);

    // Orientations: 5–8 swap the sides; the origin stays.
    for (int o = 1; o <= 8; ++o) {
        auto r = img.imageByApplyingCGOrientation(o).extent();
        if (o >= 5)
            expectRect(r, 0, 0, 1920, 1080);
        else
            expectRect(r, 0, 0, 1080, 1920);
    }
}

TEST(ImageRecipe, PerspectiveTransformMapsCornersAndBoundsThem) {
    auto img = CIImage::imageWithCVPixelBuffer(PixelBuffer::create(100, 50, PixelFormat::BGRA8));
    auto filter = CIFilter::filterWithName("CIPerspectiveTransform");
    ASSERT_TRUE(filter);
    filter->setValue(img, "inputImage");
    filter->setValue(CIVector(5, 60), "inputTopLeft");
    filter->setValue(CIVector(110, 55), "inputTopRight");
    filter->setValue(CIVector(104, -3), "inputBottomRight");
    EXPECT_FALSE(filter->outputImage());  // one corner still missing
    filter->setValue(CIVector(-2, 1), "inputBottomLeft");
    auto out = filter->outputImage();
    ASSERT_TRUE(out);
    expectRect(out->extent(), -2, -3, 112, 63);
    const auto& forward = out->node()->forward;
    auto near = [](Point a, Point b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; };
    EXPECT_TRUE(near(forward.apply({0, 50}), {5, 60}));
    EXPECT_TRUE(near(forward.apply({100, 50}), {110, 55}));
    EXPECT_TRUE(near(forward.apply({100, 0}), {104, -3}));
    EXPECT_TRUE(near(forward.apply({0, 0}), {-2, 1}));

    EXPECT_FALSE(CIFilter::filterWithName("CINoSuchFilter"));
    // Collinear corners give the empty image.
    auto flat = img.imageByApplyingFilter("CIPerspectiveTransform", {{"inputTopLeft", CIVector(0, 0)},
                                                                    {"inputTopRight", CIVector(1, 0)},
                                                                    {"inputBottomRight", CIVector(2, 0)},
                                                                    {"inputBottomLeft", CIVector(3, 0)}});
    EXPECT_TRUE(flat.isEmpty());
}

TEST_F(Imaging, SourcesRenderAsTheReferenceSamplesThem) {
    auto bgra = CIImage::imageWithCVPixelBuffer(patternBGRA(37, 23));
    expectMatchesReference(bgra, bgra.extent(), 1e-6f);
    auto full = CIImage::imageWithCVPixelBuffer(patternYUV(37, 23, PixelFormat::YUV420BiPlanarFullRange));
    expectMatchesReference(full, full.extent(), 2e-5f);
    auto video = CIImage::imageWithCVPixelBuffer(patternYUV(36, 22, PixelFormat::YUV420BiPlanarVideoRange));
    expectMatchesReference(video, video.extent(), 2e-5f);
    // Bounds reaching outside the extent render transparent there.
    expectMatchesReference(bgra, Rect(-3, -4, 45, 30), 1e-6f);
    // One-pixel-wide sources (and their one-sample-wide chroma) have no neighbour to pair with.
    auto thinBGRA = CIImage::imageWithCVPixelBuffer(patternBGRA(1, 5));
    expectMatchesReference(thinBGRA.imageByApplyingTransform(AffineTransform::scale(3.5, 1.5)), Rect(-1, -1, 6, 9), 1e-6f);
    auto thinYUV = CIImage::imageWithCVPixelBuffer(patternYUV(1, 4, PixelFormat::YUV420BiPlanarFullRange));
    expectMatchesReference(thinYUV.imageByApplyingTransform(AffineTransform::scale(3.5, 1.5)), Rect(-1, -1, 6, 9), 2e-5f);
    auto twoYUV = CIImage::imageWithCVPixelBuffer(patternYUV(3, 4, PixelFormat::YUV420BiPlanarVideoRange));
    expectMatchesReference(twoYUV.imageByApplyingTransform(AffineTransform::scale(2.5, 1.5)), Rect(-1, -1, 10, 9), 2e-5f);
}

TEST_F(Imaging, NarrowYuvSourcesSampleTheirRightEdgeAsTheReference) {
    // Luma taps are read four bytes at a time from no further right than the last four texels of
    // the row: sources a few texels wide, magnified and sampled past both edges, see every
    // position of the pair within those four bytes.
    for (int w : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(w);
        auto yuv = CIImage::imageWithCVPixelBuffer(patternYUV(w, 6, PixelFormat::YUV420BiPlanarFullRange));
        expectMatchesReference(yuv.imageByApplyingTransform(AffineTransform::scale(3.25, 1.5)),
                               Rect(-2, -1, std::ceil(3.25 * w) + 4, 11), 2e-5f);
    }
}

TEST_F(Imaging, UnmovedSourceRendersItsPixelsExactly) {
    auto pb = patternBGRA(16, 8);
    auto bitmap = context->createBitmap(CIImage::imageWithCVPixelBuffer(pb), Rect(0, 0, 16, 8));
    ASSERT_EQ(bitmap.width, 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* s = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            const uint8_t* d = bitmap.pixel(x, y);
            ASSERT_EQ(d[0], s[2]);
            ASSERT_EQ(d[1], s[1]);
            ASSERT_EQ(d[2], s[0]);
            ASSERT_EQ(d[3], 255);
        }
}

// A render folded into a running mean: every 8-bit value of every channel (an unmoved source
// renders its bytes), read as byte / 255 exactly for the first frame (count 0) and averaged with
// the mean after that; on a larger output only the pixels the mean has are written. The mean
// itself, or an output that is not float, is refused.
TEST_F(Imaging, RenderFoldedIntoAMeanIsTheMeanOfTheRenderedBytes) {
    constexpr int W = 256, H = 3;
    auto pb = PixelBuffer::create(W, H, PixelFormat::BGRA8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) pb->baseAddress(0)[y * pb->bytesPerRow(0) + x * 4 + c] = static_cast<uint8_t>(x + 64 * c + y);
    const auto image = CIImage::imageWithCVPixelBuffer(pb);
    const Rect bounds(0, 0, W, H);
    auto floatTexture = [&](int w, int h) {
        return device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, w, h));
    };
    auto mean = floatTexture(W, H), output = floatTexture(W + 5, H + 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 4; ++x) reinterpret_cast<float*>(mean->contents() + y * mean->bytesPerRow())[x] = unit(rng);
    auto bytes = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, W, H));
    ASSERT_TRUE(context->render(image, bytes, nullptr, bounds, CGColorSpace::DeviceRGB));
    auto queue = device->newCommandQueue();
    for (float count : {0.0f, 3.0f}) {
        std::fill_n(output->contents(), output->bytesPerRow() * output->height(), uint8_t{0});
        auto commandBuffer = queue->commandBuffer();
        ASSERT_TRUE(context->renderFoldingIntoMean(image, mean, count, output, commandBuffer, bounds));
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        for (int y = 0; y < H + 2; ++y)
            for (int x = 0; x < W + 5; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float got = reinterpret_cast<const float*>(output->contents() + y * output->bytesPerRow())[x * 4 + c];
                    if (x >= W || y >= H) {
                        ASSERT_EQ(got, 0.0f) << x << "," << y;
                        continue;
                    }
                    const float pixel = static_cast<float>(bytes->contents()[y * bytes->bytesPerRow() + x * 4 + c]) / 255.0f;
                    const float before = reinterpret_cast<const float*>(mean->contents() + y * mean->bytesPerRow())[x * 4 + c];
                    if (count == 0) ASSERT_EQ(got, pixel) << x << "," << y << " channel " << c;
                    else ASSERT_NEAR(got, (before * count + pixel) / (count + 1), 1e-6f) << x << "," << y << " channel " << c;
                }
    }
    auto commandBuffer = queue->commandBuffer();
    EXPECT_FALSE(context->renderFoldingIntoMean(image, mean, 1, mean, commandBuffer, bounds));
    EXPECT_FALSE(context->renderFoldingIntoMean(image, mean, 1, bytes, commandBuffer, bounds));
    EXPECT_FALSE(context->renderFoldingIntoMean(image, mean, 1, output, nullptr, bounds));
}

TEST_F(Imaging, ASmallerTextureGetsTheTopLeftOfTheBounds) {
    auto pb = patternBGRA(16, 8);
    auto small = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 10, 4));
    ASSERT_TRUE(context->render(CIImage::imageWithCVPixelBuffer(pb), small, nullptr, Rect(0, 0, 16, 8), CGColorSpace::DeviceRGB));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(small->contents()[y * small->bytesPerRow() + x * 4], pb->baseAddress(0)[y * pb->bytesPerRow(0) + x * 4 + 2]);
}

TEST_F(Imaging, YuvConversionMatchesTheStoredColour) {
    // A flat colour stored as 420f and 420v comes back as that colour.
    for (PixelFormat f : {PixelFormat::YUV420BiPlanarFullRange, PixelFormat::YUV420BiPlanarVideoRange}) {
        bool fullRange = f == PixelFormat::YUV420BiPlanarFullRange;
        auto pb = PixelBuffer::create(8, 8, f);
        uint8_t ycc[3];
        YCbCr::fromRGB(0.8f, 0.4f, 0.2f, fullRange, ycc);
        for (int y = 0; y < 8; ++y) std::memset(pb->baseAddress(0) + y * pb->bytesPerRow(0), ycc[0], 8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                pb->baseAddress(1)[y * pb->bytesPerRow(1) + x * 2] = ycc[1];
                pb->baseAddress(1)[y * pb->bytesPerRow(1) + x * 2 + 1] = ycc[2];
            }
        auto bitmap = context->createBitmap(CIImage::imageWithCVPixelBuffer(pb), Rect(0, 0, 8, 8));
        const uint8_t* p = bitmap.pixel(4, 4);
        EXPECT_NEAR(p[0], 204, 3);
        EXPECT_NEAR(p[1], 102, 3);
        EXPECT_NEAR(p[2], 51, 3);
    }
}

TEST_F(Imaging, WarpClampCropRendersInOnePassAsTheReference) {
    // The exposure pipeline's recipe: perspective warp, clamp to the warped extent, crop to the
    // frame's extent, for a camera buffer in each format.
    for (PixelFormat f : {PixelFormat::BGRA8, PixelFormat::YUV420BiPlanarFullRange, PixelFormat::YUV420BiPlanarVideoRange}) {
        auto pb = f == PixelFormat::BGRA8 ? patternBGRA(64, 48) : patternYUV(64, 48, f);
        auto frame = CIImage::imageWithCVPixelBuffer(pb);
        auto warped = frame.imageByApplyingFilter("CIPerspectiveTransform",
                                                  {{"inputTopLeft", CIVector(3.5, 50.2)},
                                                   {"inputTopRight", CIVector(66.0, 47.1)},
                                                   {"inputBottomRight", CIVector(63.2, -1.7)},
                                                   {"inputBottomLeft", CIVector(1.1, 2.4)}});
        auto aligned = warped.imageByClampingToExtent().imageByCroppingToRect(frame.extent());
        expectRect(aligned.extent(), 0, 0, 64, 48);
        expectMatchesReference(aligned, Rect(0, 0, 64, 48), 2e-4f);
    }
}

TEST_F(Imaging, ClampRepeatsTheBorderPixels) {
    auto pb = patternBGRA(10, 6);
    auto image = CIImage::imageWithCVPixelBuffer(pb).imageByClampingToExtent();
    auto bitmap = context->createBitmap(image, Rect(-5, -5, 20, 16));
    // Column 0 of the bitmap lies left of the image: it repeats column 0 of row 0's pixel.
    const uint8_t* corner = pb->baseAddress(0);  // top-left pixel of the buffer
    const uint8_t* d = bitmap.pixel(0, 0);      // top-left of the bitmap (above and left of the image)
    EXPECT_EQ(d[0], corner[2]);
    EXPECT_EQ(d[1], corner[1]);
    EXPECT_EQ(d[2], corner[0]);
    EXPECT_EQ(d[3], 255);
    expectMatchesReference(image, Rect(-5, -5, 20, 16), 1e-6f);
}

TEST_F(Imaging, OrientationsTurnThePixels) {
    auto pb = patternBGRA(6, 4);
    auto image = CIImage::imageWithCVPixelBuffer(pb);
    auto source = [&](int x, int y) { return pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4; };
    // Orientation 6: a quarter turn clockwise; the top-left pixel goes to the top-right.
    auto turned = image.imageByApplyingCGOrientation(6);
    auto bitmap = context->createBitmap(turned, turned.extent());
    ASSERT_EQ(bitmap.width, 4);
    ASSERT_EQ(bitmap.height, 6);
    EXPECT_EQ(bitmap.pixel(3, 0)[2], source(0, 0)[0]);
    EXPECT_EQ(bitmap.pixel(0, 0)[2], source(0, 3)[0]);
    // Orientation 8: a quarter turn counter-clockwise; the top-left pixel goes to the bottom-left.
    auto back = image.imageByApplyingCGOrientation(8);
    auto bitmap8 = context->createBitmap(back, back.extent());
    EXPECT_EQ(bitmap8.pixel(0, 5)[2], source(0, 0)[0]);
    // Every orientation renders as the reference does.
    for (int o = 1; o <= 8; ++o) expectMatchesReference(image.imageByApplyingCGOrientation(o),
                                                        image.imageByApplyingCGOrientation(o).extent(), 1e-6f);
}

TEST_F(Imaging, TexturesAreSourcesWithTheirTopRowUp) {
    // A render into a texture followed by an image of that texture gives the picture back.
    auto pb = patternBGRA(32, 20);
    auto target = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, 32, 20));
    ASSERT_TRUE(context->render(CIImage::imageWithCVPixelBuffer(pb), target, nullptr, Rect(0, 0, 32, 20), CGColorSpace::DeviceRGB));
    auto again = CIImage::imageWithMTLTexture(target);
    expectRect(again.extent(), 0, 0, 32, 20);
    auto a = context->createBitmap(again, again.extent());
    auto b = context->createBitmap(CIImage::imageWithCVPixelBuffer(pb), again.extent());
    EXPECT_EQ(a.pixels, b.pixels);
    // RGBA8 textures and transformed texture images render as the reference.
    auto rgba = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 32, 20));
    ASSERT_TRUE(context->render(CIImage::imageWithCVPixelBuffer(pb), rgba, nullptr, Rect(0, 0, 32, 20), CGColorSpace::DeviceRGB));
    auto moved = CIImage::imageWithMTLTexture(rgba).imageByApplyingTransform(AffineTransform::translation(2.25, -1.5).scaledBy(1.3, 1.1));
    expectMatchesReference(moved, Rect(0, 0, 40, 24), 1e-5f);
    expectMatchesReference(again.imageByCroppingToRect(Rect(3, 4, 20, 10)).imageByApplyingTransform(AffineTransform::translation(-3, -4)),
                           Rect(0, 0, 24, 12), 1e-6f);
}

TEST_F(Imaging, ShrinkingAveragesTheFootprint) {
    // A 1-pixel checkerboard halved with high-quality downsampling becomes flat grey.
    auto pb = PixelBuffer::create(64, 64, PixelFormat::BGRA8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t v = ((x + y) & 1) ? 255 : 0;
            uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    auto image = CIImage::imageWithCVPixelBuffer(pb).imageByApplyingTransform(AffineTransform::scale(0.25, 0.25));
    EXPECT_EQ(context->supersampling(image, Rect(0, 0, 16, 16)), (Supersampling{4, 4}));
    auto bitmap = context->createBitmap(image, Rect(0, 0, 16, 16));
    for (int i = 0; i < 16 * 16; ++i) ASSERT_NEAR(bitmap.pixels[static_cast<size_t>(i) * 4], 128, 1) << i;
    expectMatchesReference(image, Rect(0, 0, 16, 16), 1e-5f);
    // Enlarging and unscaled renders take one sample per pixel; so do contexts without the option.
    EXPECT_EQ(context->supersampling(image.imageByApplyingTransform(AffineTransform::scale(8, 8)), Rect(0, 0, 16, 16)),
              (Supersampling{1, 1}));
    EXPECT_EQ(CIContext::supersamplingFor(image, Rect(0, 0, 16, 16), false), (Supersampling{1, 1}));
}

TEST_F(Imaging, LumaAndEmptyRenders) {
    auto pb = patternBGRA(8, 8);
    std::vector<uint8_t> luma(64);
    ASSERT_TRUE(context->render(CIImage::imageWithCVPixelBuffer(pb), luma.data(), 8, Rect(0, 0, 8, 8), CIFormat::L8, std::nullopt));
    const uint8_t* s = pb->baseAddress(0) + 2 * pb->bytesPerRow(0) + 3 * 4;
    EXPECT_NEAR(luma[2 * 8 + 3], 0.299 * s[2] + 0.587 * s[1] + 0.114 * s[0], 1.0);
    // The empty image renders transparent everywhere.
    auto bitmap = context->createBitmap(CIImage(), Rect(0, 0, 4, 4));
    ASSERT_EQ(bitmap.width, 4);
    for (uint8_t v : bitmap.pixels) EXPECT_EQ(v, 0);
}

TEST_F(Imaging, ContextsRenderConcurrentlyFromSeveralThreads) {
    // The frame queue renders while the main thread encodes a photograph: separate contexts,
    // one device, shared compiled kernels and recycled memory.
    auto second = CIContext::contextWithMTLDevice(device, context->options());
    auto a = CIImage::imageWithCVPixelBuffer(patternBGRA(40, 30, 5));
    auto b = CIImage::imageWithCVPixelBuffer(patternYUV(48, 32, PixelFormat::YUV420BiPlanarFullRange))
                 .imageByApplyingTransform(AffineTransform::scale(0.9, 1.1));
    auto wantA = context->createBitmap(a, a.extent());
    auto wantB = context->createBitmap(b, Rect(0, 0, 40, 30));
    std::atomic<int> mismatches{0};
    auto work = [&](const std::shared_ptr<CIContext>& ctx, const CIImage& image, const Rect& bounds, const Bitmap& want) {
        for (int i = 0; i < 40; ++i)
            if (ctx->createBitmap(image, bounds).pixels != want.pixels) ++mismatches;
    };
    std::thread t1(work, context, a, a.extent(), std::cref(wantA));
    std::thread t2(work, second, b, Rect(0, 0, 40, 30), std::cref(wantB));
    std::thread t3(work, context, b, Rect(0, 0, 40, 30), std::cref(wantB));
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The saving path renders the picture a strip at a time while the encoder works: the file is the
// one that a render of the whole picture, encoded, gives, byte for byte. The recipe is the save's
// (a float texture cropped, moved and scaled up per axis) plus a slight perspective, and the
// picture changes along every row and column, so a strip rendered from the wrong rows shows.
TEST_F(Imaging, JpegRepresentationInStripsIsTheWholeRenderEncoded) {
    const int w = 300, h = 400;
    auto source = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, w, h));
    ASSERT_TRUE(source);
    std::mt19937 rng(3);
    auto* texels = reinterpret_cast<float*>(source->contents());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* t = texels + size_t(y) * (source->bytesPerRow() / sizeof(float)) + size_t(x) * 4;
            t[0] = float(x) / w;
            t[1] = float(y) / h;
            t[2] = float(rng() % 1000) / 1000.0f;
            t[3] = 1;
        }
    const ImageProperties props = {{kCGImagePropertyOrientation, 6u}};
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective);
        auto image = CIImage::imageWithMTLTexture(source)
                         .imageByApplyingCGOrientation(1)
                         .imageByCroppingToRect(Rect(20, 10, 240, 320))
                         .imageByApplyingTransform(AffineTransform::translation(-20, -10))
                         .imageByApplyingTransform(AffineTransform::scale(1008.0 / 240, 1344.0 / 320));
        if (perspective)
            image = image.imageByApplyingProjectiveTransform(Matrix3{{1, 0.0002, 3.5, 0, 1, -1.5, 1e-6, 0, 1}})
                        .imageByCroppingToRect(Rect(8, 8, 992, 1328));
        image = image.imageBySettingProperties(props);
        const Rect e = image.extent();
        const Rect bounds(std::round(e.minX()), std::round(e.minY()), std::round(e.width()), std::round(e.height()));
        const int W = int(bounds.width()), H = int(bounds.height());
        ASSERT_GE(W * H, 1 << 20) << "large enough to be encoded in strips";
        auto jpeg = context->jpegRepresentation(image, CGColorSpaceCreateDeviceRGB());
        ASSERT_TRUE(jpeg);
        auto whole = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, W, H));
        ASSERT_TRUE(context->render(image, whole, nullptr, bounds, CGColorSpaceCreateDeviceRGB()));
        auto expected = encodeJPEG(static_cast<const uint8_t*>(whole->contents()), W, H, whole->bytesPerRow(),
                                   std::nullopt, image.properties());
        ASSERT_TRUE(expected.ok()) << expected.error;
        EXPECT_EQ(*jpeg, expected.data);
    }
}

TEST_F(Imaging, JpegRepresentationEncodesTheExtentWithTheProperties) {
    // The saving path: scale to an exact size independently per axis, attach metadata, encode.
    auto pb = PixelBuffer::create(40, 30, PixelFormat::BGRA8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            p[0] = 40; p[1] = 160; p[2] = 220; p[3] = 255;
        }
    auto image = CIImage::imageWithCVPixelBuffer(pb).imageByApplyingTransform(AffineTransform::scale(96.0 / 40, 128.0 / 30));
    expectRect(image.extent(), 0, 0, 96, 128, 1e-9);
    ImageProperties props = {{kCGImagePropertyOrientation, 6u}};
    auto jpeg = context->jpegRepresentation(image.imageBySettingProperties(props), CGColorSpaceCreateDeviceRGB());
    ASSERT_TRUE(jpeg);
    auto info = readImageInfo(*jpeg);
    EXPECT_EQ(info.format, ImageFormat::jpeg);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 128);
    EXPECT_EQ(info.orientation, 6u);
    auto decoded = decodeImage(*jpeg);
    ASSERT_TRUE(decoded.ok());
    const uint8_t* p = decoded.bitmap.pixel(48, 64);
    EXPECT_NEAR(p[0], 220, 4);
    EXPECT_NEAR(p[1], 160, 4);
    EXPECT_NEAR(p[2], 40, 4);
    // Nothing to encode for empty or unbounded images.
    EXPECT_FALSE(context->jpegRepresentation(CIImage(), CGColorSpace::DeviceRGB));
    EXPECT_FALSE(context->jpegRepresentation(image.imageByClampingToExtent(), CGColorSpace::DeviceRGB));
}

}  // namespace
