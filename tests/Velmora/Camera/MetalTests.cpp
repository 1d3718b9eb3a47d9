// QLMetalManager and QLMetalView on the real device with the app's real kernel library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "Velmora/Camera/QLMetalManager.h"
#include "Velmora/Camera/QLMetalView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/graphics/PixelBuffer.h"
#include "kit/imaging/CIFilter.h"
#include "kit/imaging/CIVector.h"

using namespace kit;
using velmora::QLMetalManager;
using velmora::QLMetalView;
namespace fs = std::filesystem;

namespace {

// Plain C++ references of the two kernels, per pixel and channel.
float referenceConvert(uint8_t v) { return static_cast<float>(v) / 255.0f; }
// The running mean that averageFrame is checked against: the stack holds the mean of count frames,
// and the new frame is folded in as one more. For example, stack 0.5, frame 1.0 and count 1 give
// (0.5 + 1.0) / 2 = 0.75, while count 0 returns the frame unchanged.
float referenceAverage(float stack, float frame, float count) { return (stack * count + frame) / (count + 1.0f); }

// Points the main bundle at a resource folder whose kernels/ holds the given sources, for one test.
class ResourceFolder {
public:
    // Writes each source as kernels/k<i>.cl under a fresh temporary root, then points the main
    // bundle there. An empty vector still creates the kernels folder, so setup finds a folder with
    // no library in it.
    explicit ResourceFolder(const std::vector<std::string>& kernelSources) {
        // The process id keeps the folders of concurrently running test processes apart. The
        // per-process counter keeps apart the folders of instances made one after another in the
        // same process.
        root_ = fs::temp_directory_path() / ("velmora-metal-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(root_ / "kernels");
        for (size_t i = 0; i < kernelSources.size(); ++i)
            std::ofstream(root_ / "kernels" / ("k" + std::to_string(i) + ".cl")) << kernelSources[i];
        // The old path is saved before it is overridden, so that the destructor can put it back
        // for the tests that follow.
        previous_ = Bundle::main().resourcePath();
        Bundle::main().setResourcePath(root_);
    }
    // The resource path is restored before the folder is deleted, so the bundle never points at a
    // directory that no longer exists.
    ~ResourceFolder() {
        Bundle::main().setResourcePath(previous_);
        fs::remove_all(root_);
    }

private:
    // The counter is shared by every ResourceFolder in the process and is only ever incremented.
    static inline int counter_ = 0;
    fs::path root_, previous_;
};

// Defines convertToFloat32 but not makeFrameAveraging. Setup therefore finds the float function
// and misses the averaging one.
const char* kConvertOnly = R"(
kernel void convertToFloat32(global const uchar4* s, int sw, int sh, int sp, global float4* d, int dw, int dh, int dp) {}
)";
// Both kernels exist, but each takes an extra scalar float. The pipeline builder rejects that
// argument as neither a texture nor a buffer, so neither pipeline state can be made.
const char* kBrokenPipelines = R"(
kernel void convertToFloat32(global const uchar4* s, int sw, int sh, int sp, global float4* d, int dw, int dh, int dp, float gain) {}
kernel void makeFrameAveraging(float count) {}
)";

// Fills only the first w * 4 bytes of each row with seeded random bytes; any row padding up to
// bytesPerRow is left as allocated. The same seed always yields the same pixels.
std::shared_ptr<MTLTexture> randomRGBA8(MTLDevice& device, size_t w, size_t h, uint32_t seed) {
    auto t = device.newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, w, h));
    std::mt19937 rng(seed);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w * 4; ++x) t->contents()[y * t->bytesPerRow() + x] = static_cast<uint8_t>(rng());
    return t;
}

// Rows are addressed through bytesPerRow, because a row may be wider in memory than w * 16 bytes.
// Every channel, alpha included, gets a uniform value in [0, 1).
std::shared_ptr<MTLTexture> randomFloat(MTLDevice& device, size_t w, size_t h, uint32_t seed) {
    auto t = device.newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, w, h));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0, 1);
    for (size_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(t->contents() + y * t->bytesPerRow());
        for (size_t x = 0; x < w * 4; ++x) row[x] = dist(rng);
    }
    return t;
}

// Reads one channel of an RGBA32Float pixel: 16 bytes per pixel and 4 per channel. For example, x
// = 5 and c = 2 read from byte 5 * 16 + 2 * 4 = 88 of the row. memcpy avoids reading a float
// through a byte pointer.
float floatAt(const MTLTexture& t, size_t x, size_t y, int c) {
    float v;
    std::memcpy(&v, t.contents() + y * t.bytesPerRow() + x * 16 + static_cast<size_t>(c) * 4, 4);
    return v;
}

// Each Manager test starts from a manager whose setup found a device and printed nothing. The
// console is captured so that any message from setup fails the fixture.
class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        ConsoleCapture console;
        manager.setupMetal();
        ASSERT_TRUE(manager.metalDevice);
        ASSERT_TRUE(console.lines().empty());
    }
    QLMetalManager manager;
};

// Besides checking that setup fills every field, this pins the CI context to a float working
// format, no working colour space, no cached intermediates, and high-quality downsampling.
TEST_F(Manager, SetupFillsEveryField) {
    EXPECT_TRUE(manager.library);
    EXPECT_TRUE(manager.floatFunction);
    EXPECT_TRUE(manager.averageFunction);
    EXPECT_TRUE(manager.commandQueue);
    EXPECT_TRUE(manager.computePipelineStateFloat);
    EXPECT_TRUE(manager.computePipelineStateAverage);
    EXPECT_TRUE(manager.textureCache);
    ASSERT_TRUE(manager.ciContext);
    EXPECT_EQ(manager.ciContext->options().workingFormat, CIFormat::RGBAf);
    EXPECT_FALSE(manager.ciContext->options().workingColorSpace.has_value());
    EXPECT_FALSE(manager.ciContext->options().cacheIntermediates);
    EXPECT_TRUE(manager.ciContext->options().highQualityDownsample);
}

// With no default device, setup prints exactly one line and then creates nothing else: no context,
// library, queue or cache.
TEST(ManagerSetup, WithoutADeviceEverythingStaysEmpty) {
    NoDefaultDeviceScope noDevice;
    ConsoleCapture console;
    QLMetalManager m;
    m.setupMetal();
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Could not create device"});
    EXPECT_FALSE(m.metalDevice);
    EXPECT_FALSE(m.ciContext);
    EXPECT_FALSE(m.library);
    EXPECT_FALSE(m.commandQueue);
    EXPECT_FALSE(m.textureCache);
}

// An empty kernels folder makes setup fatal; FatalTrap turns that into a catchable FatalError. The
// device and CI context are already set when it fails, so both are created before the library is
// loaded.
TEST(ManagerSetup, MissingKernelLibraryStopsTheApp) {
    ResourceFolder resources({});
    FatalTrap trap;
    QLMetalManager m;
    EXPECT_THROW(m.setupMetal(), FatalError);
    EXPECT_TRUE(m.metalDevice);
    EXPECT_TRUE(m.ciContext);
}

// When a kernel function is missing, setup returns without printing. It stops before any pipeline,
// the queue or the texture cache is made, even in the case where the float function itself was
// found.
TEST(ManagerSetup, MissingKernelFunctionReturnsSilently) {
    struct Case {
        const char* source;
        bool hasFloatFunction;
    };
    // First case: only the averaging function is missing. Second case: neither kernel name exists
    // in the library.
    for (Case c : {Case{kConvertOnly, true}, Case{"kernel void somethingElse(global float* p) {}", false}}) {
        ResourceFolder resources({c.source});
        ConsoleCapture console;
        QLMetalManager m;
        m.setupMetal();
        EXPECT_TRUE(console.lines().empty());
        EXPECT_TRUE(m.library);
        EXPECT_EQ(static_cast<bool>(m.floatFunction), c.hasFloatFunction);
        EXPECT_FALSE(m.averageFunction);
        EXPECT_FALSE(m.computePipelineStateFloat);
        EXPECT_FALSE(m.commandQueue);
        EXPECT_FALSE(m.textureCache);
    }
}

// A failed pipeline state is printed, with a different prefix for each kernel, and setup still
// goes on to make the queue and the texture cache.
TEST(ManagerSetup, PipelineFailuresArePrintedAndSetupGoesOn) {
    ResourceFolder resources({kBrokenPipelines});
    ConsoleCapture console;
    QLMetalManager m;
    m.setupMetal();
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Pipeline state error: kernel 'convertToFloat32': argument 'gain' of type float is neither a "
                        "texture nor a buffer");
    EXPECT_EQ(lines[1], "Average pipeline state error: kernel 'makeFrameAveraging': argument 'count' of type float is "
                        "neither a texture nor a buffer");
    EXPECT_FALSE(m.computePipelineStateFloat);
    EXPECT_FALSE(m.computePipelineStateAverage);
    EXPECT_TRUE(m.commandQueue);
    EXPECT_TRUE(m.textureCache);
    // Without pipelines no frame gets converted or averaged.
    auto t = randomRGBA8(*m.metalDevice, 16, 16, 1);
    // Without the pipelines, both conversion and averaging return null rather than a texture.
    EXPECT_FALSE(m.makeFloatTexture(t));
    auto f = randomFloat(*m.metalDevice, 16, 16, 2);
    EXPECT_FALSE(m.averageFrame(f, f, 1));
}

// A texture cache that cannot be allocated is fatal. The test needs setupMetal to throw instead of
// returning, and the message must name the cache.
TEST(ManagerSetup, NoTextureCacheStopsTheApp) {
    CVMetalTextureCache::FailureScope failing;
    FatalTrap trap;
    QLMetalManager m;
    try {
        m.setupMetal();
        FAIL() << "setupMetal returned";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to allocate texture cache."), std::string::npos) << e.what();
    }
}

// 48 = 3 × 16 and 32 = 2 × 16, so every pixel falls in a whole threadgroup and must be converted.
TEST_F(Manager, ConvertWritesEachPixelAsFloats) {
    // Sides that are whole multiples of 16 are covered completely.
    auto source = randomRGBA8(*manager.metalDevice, 48, 32, 7);
    auto result = manager.makeFloatTexture(source);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixelFormat(), MTLPixelFormat::RGBA32Float);
    EXPECT_EQ(result->width(), 48u);
    EXPECT_EQ(result->height(), 32u);
    EXPECT_EQ(result->usage(), 3u);
    // Each byte maps to its value divided by 255 in the same channel, and the comparison must be
    // exact.
    for (size_t y = 0; y < 32; ++y)
        for (size_t x = 0; x < 48; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(floatAt(*result, x, y, c), referenceConvert(source->contents()[y * source->bytesPerRow() + x * 4 + static_cast<size_t>(c)]))
                    << x << "," << y;
}

// The counts cover the edge case 0, where the result must be exactly the frame, and 1, where it is
// the midpoint. The counts 5 and 29 weight the stack heavily.
TEST_F(Manager, AverageIsTheRunningMean) {
    auto stack = randomFloat(*manager.metalDevice, 32, 16, 3);
    auto frame = randomFloat(*manager.metalDevice, 32, 16, 4);
    for (float count : {0.0f, 1.0f, 5.0f, 29.0f}) {
        auto out = manager.averageFrame(stack, frame, count);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelFormat(), MTLPixelFormat::RGBA32Float);
        for (size_t y = 0; y < 16; ++y)
            for (size_t x = 0; x < 32; ++x)
                for (int c = 0; c < 4; ++c) {
                    float s = floatAt(*stack, x, y, c), f = floatAt(*frame, x, y, c);
                    float got = floatAt(*out, x, y, c);
                    ASSERT_NEAR(got, referenceAverage(s, f, count), 1e-6f) << count;
                    if (count == 0) {
                        ASSERT_EQ(got, f);
                    }
                    if (count == 1) {
                        ASSERT_NEAR(got, (s + f) / 2, 1e-6f);
                    }
                }
    }
    // A missing stack or a missing frame yields null instead of a texture.
    EXPECT_FALSE(manager.averageFrame(nullptr, frame, 1));
    EXPECT_FALSE(manager.averageFrame(stack, nullptr, 1));
}

// An exposure's frame steps reuse the same few textures: after the first frames nothing new is
// made, and a texture that anything still holds (the reference, the current stack, an image of an
// older stack) is never handed out to be written again.
TEST_F(Manager, FrameStepsReuseTexturesNobodyHolds) {
    // reference is held for the whole test, so no later step may hand it out to be written.
    auto camera = randomRGBA8(*manager.metalDevice, 64, 48, 1);
    auto reference = manager.makeFloatTexture(camera);
    auto stack = reference;
    // olderStack trails stack by one frame, so the test can check that a texture held two steps
    // back is not reused either.
    std::shared_ptr<MTLTexture> olderStack;  // as an image of the preview would keep it
    size_t madeAfterWarmUp = 0;
    for (int frame = 1; frame <= 12; ++frame) {
        auto rendered = manager.renderToTexture(CIImage::imageWithMTLTexture(camera), camera);
        auto floatFrame = manager.makeFloatTexture(rendered);
        ASSERT_TRUE(floatFrame);
        EXPECT_NE(floatFrame, reference);
        auto next = manager.averageFrame(stack, floatFrame, static_cast<float>(frame));
        ASSERT_TRUE(next);
        EXPECT_NE(next, reference);
        EXPECT_NE(next, stack);
        EXPECT_NE(next, olderStack);
        EXPECT_NE(next, floatFrame);
        olderStack = stack;
        stack = next;
        // After three frames the pool has made every texture a step needs; the count taken here
        // must not grow during frames 4 to 12.
        if (frame == 3) madeAfterWarmUp = manager.texturesMade();
    }
    EXPECT_EQ(manager.texturesMade(), madeAfterWarmUp) << "textures made during the later frames";
    // The running mean is still right: every frame has the same pixels as the camera.
    EXPECT_NEAR(floatAt(*stack, 5, 7, 2), floatAt(*reference, 5, 7, 2), 1e-5f);
}

// An exposure's frame folded in one submission: the same bytes as the three steps one at a time
// wherever those write (whole 16 × 16 groups), the mean of the rendered bytes in the last columns
// and rows too, frame after frame, from the same few textures, never writing one that is still
// held. For a camera frame as the app warps it (bi-planar YUV, projective) and an RGBA one turned.
TEST_F(Manager, FoldingAFrameInOneSubmissionGivesTheThreeStepsPixels) {
    // 64 and 40 − 8 = 32 are the largest multiples of 16 within 72 and 40. The three steps leave
    // the last 8 columns and rows unwritten; folding writes them.
    constexpr size_t W = 72, H = 40, coveredW = 64, coveredH = 32;  // not whole groups
    std::mt19937 rng(7);
    // Fills every plane's full rows, padding included. The bi-planar YUV buffer has more than one
    // plane, and BGRA has one.
    auto randomPlanes = [&](PixelFormat format) {
        auto pb = PixelBuffer::create(static_cast<int>(W), static_cast<int>(H), format);
        for (int plane = 0; plane < pb->planeCount(); ++plane) {
            const size_t rowBytes = pb->bytesPerRow(plane);
            for (size_t i = 0; i < static_cast<size_t>(pb->planeHeight(plane)) * rowBytes; ++i)
                pb->baseAddress(plane)[i] = static_cast<uint8_t>(rng());
        }
        return pb;
    };
    const auto yuv = randomPlanes(PixelFormat::YUV420BiPlanarFullRange), bgra = randomPlanes(PixelFormat::BGRA8);
    // Warped as the app places a registered frame: a perspective transform of its corners, the
    // edge repeated beyond them, cropped to the frame.
    const auto yuvImage = CIImage::imageWithCVPixelBuffer(yuv);
    // Each corner sits a little off the frame's own corners, so the warp is projective rather than
    // affine.
    auto perspective = CIFilter::filterWithName("CIPerspectiveTransform");
    perspective->setValue(yuvImage, "inputImage");
    perspective->setValue(CIVector::vectorWithX(1.5, 40.5), "inputTopLeft");
    perspective->setValue(CIVector::vectorWithX(72.9, 39.2), "inputTopRight");
    perspective->setValue(CIVector::vectorWithX(71.8, -0.6), "inputBottomRight");
    perspective->setValue(CIVector::vectorWithX(0.7, 0.3), "inputBottomLeft");
    const auto warped = perspective->outputImage();
    ASSERT_TRUE(warped);
    struct Case {
        const char* name;
        std::shared_ptr<MTLTexture> camera;
        CIImage image;
    };
    // The texture cache wraps the pixel buffers as camera textures, the same way the app's frames
    // arrive.
    const Case cases[] = {
        {"YUV, projective", manager.textureCache->createTextureFromImage(yuv, MTLPixelFormat::R8Unorm, W, H, 0),
         warped->imageByClampingToExtent().imageByCroppingToRect(yuvImage.extent())},
        {"BGRA, turned", manager.textureCache->createTextureFromImage(bgra, MTLPixelFormat::BGRA8Unorm, W, H, 0),
         CIImage::imageWithCVPixelBuffer(bgra).imageByApplyingTransform(
             AffineTransform::rotation(0.02).concatenating(AffineTransform::translation(1.5, -0.75)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.camera);
        auto stack = randomFloat(*manager.metalDevice, W, H, 8);
        std::shared_ptr<MTLTexture> olderStack;
        size_t madeAfterWarmUp = 0;
        // Count 2 ends the warm-up. Counts 0 and 1 also exercise the exact frame case and the
        // midpoint case of the mean.
        for (float count : {0.0f, 1.0f, 2.0f, 6.0f, 7.0f, 8.0f, 9.0f}) {
            auto rendered = manager.renderToTexture(c.image, c.camera);
            // apart runs the three separate steps (render, convert, average) for comparison with
            // the single folded submission.
            auto apart = manager.averageFrame(stack, manager.makeFloatTexture(rendered), count);
            auto folded = manager.foldFrame(c.image, c.camera, stack, count);
            ASSERT_TRUE(apart && folded) << count;
            EXPECT_NE(folded, stack);
            EXPECT_NE(folded, olderStack);
            EXPECT_NE(folded, apart);
            // Inside the covered 64 × 32 block, both paths must match byte for byte, not just
            // approximately.
            for (size_t y = 0; y < coveredH; ++y)
                ASSERT_EQ(std::memcmp(folded->contents() + y * folded->bytesPerRow(), apart->contents() + y * apart->bytesPerRow(), coveredW * 16), 0)
                    << "row " << y << ", count " << count;
            // Checks the L-shaped strip that the separate steps do not write. Rows 0 to 31 start
            // at x = 64; rows 32 to 39 start at x = 0. Each channel is checked against the mean of
            // the stack and the rendered byte.
            for (size_t y = 0; y < H; ++y)
                for (size_t x = y < coveredH ? coveredW : 0; x < W; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint8_t byte = rendered->contents()[y * rendered->bytesPerRow() + x * 4 + static_cast<size_t>(ch)];
                        ASSERT_NEAR(floatAt(*folded, x, y, ch), referenceAverage(floatAt(*stack, x, y, ch), referenceConvert(byte), count), 1e-6f)
                            << x << "," << y << ", count " << count;
                    }
            olderStack = stack;
            stack = folded;
            if (count == 2) madeAfterWarmUp = manager.texturesMade();
        }
        EXPECT_EQ(manager.texturesMade(), madeAfterWarmUp) << "textures made during the later frames";
        // A null stack makes foldFrame return null.
        EXPECT_FALSE(manager.foldFrame(c.image, c.camera, nullptr, 1));
    }
}

// Fills the whole output with −7, so any pixel the kernel never wrote can be told apart from a
// converted one.
TEST_F(Manager, KernelsCoverOnlyWholeThreadgroups) {
    // 40 × 24: the dispatch covers 32 × 16; the rest of the output keeps what was there.
    auto source = randomRGBA8(*manager.metalDevice, 40, 24, 9);
    auto out = manager.metalDevice->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, 40, 24));
    for (size_t y = 0; y < 24; ++y)
        for (size_t x = 0; x < 40 * 4; ++x) {
            float sentinel = -7;
            std::memcpy(out->contents() + y * out->bytesPerRow() + x * 4, &sentinel, 4);
        }
    // With 16 × 16 groups the counts are rounded down: 40 / 16 = 2 across and 24 / 16 = 1 down,
    // covering 32 × 16 of the 40 × 24 pixels.
    auto groups = QLMetalManager::threadgroupCount(*source);
    EXPECT_EQ(groups.width, 2u);
    EXPECT_EQ(groups.height, 1u);
    auto cb = manager.commandQueue->commandBuffer();
    auto enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(manager.computePipelineStateFloat);
    enc->setTexture(source, 0);
    enc->setTexture(out, 1);
    enc->dispatchThreadgroups(groups, QLMetalManager::threadgroupSize());
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    for (size_t y = 0; y < 24; ++y)
        for (size_t x = 0; x < 40; ++x) {
            // Only channel 0 is checked. Inside the 32 × 16 block it is converted; everywhere else
            // it must still hold −7.
            float want = x < 32 && y < 16 ? referenceConvert(source->contents()[y * source->bytesPerRow() + x * 4]) : -7.0f;
            ASSERT_EQ(floatAt(*out, x, y, 0), want) << x << "," << y;
        }
    // Through the manager, the covered part is converted.
    auto converted = manager.makeFloatTexture(source);
    // (31, 15) is the last covered pixel, so this checks the covered part up to its very edge.
    EXPECT_EQ(floatAt(*converted, 31, 15, 2), referenceConvert(source->contents()[15 * source->bytesPerRow() + 31 * 4 + 2]));
}

// Solid BGRA pixels whose red byte is 200. Written to an RGBA target, that value must land in byte
// 0.
TEST_F(Manager, RenderToTextureRendersTheRegionAtTheOrigin) {
    auto pb = PixelBuffer::create(32, 16, PixelFormat::BGRA8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            p[0] = 10; p[1] = 20; p[2] = 200; p[3] = 255;
        }
    auto cameraTexture = manager.textureCache->createTextureFromImage(pb, MTLPixelFormat::BGRA8Unorm, 32, 16, 0);
    ASSERT_TRUE(cameraTexture);
    // An image whose extent starts at (8, 4): the region (0, 0, 32, 16) shows it with empty
    // columns at the left and empty rows at the bottom.
    auto image = CIImage::imageWithCVPixelBuffer(pb).imageByApplyingTransform(AffineTransform::translation(8, 4));
    auto target = manager.renderToTexture(image, cameraTexture);
    ASSERT_TRUE(target);
    ASSERT_NE(target, cameraTexture);
    EXPECT_EQ(target->pixelFormat(), MTLPixelFormat::RGBA8Unorm);
    EXPECT_EQ(target->width(), 32u);
    EXPECT_EQ(target->height(), 16u);
    EXPECT_EQ(target->usage(), 3u);
    for (size_t r = 0; r < 16; ++r)
        for (size_t c = 0; c < 32; ++c) {
            const uint8_t* p = target->contents() + r * target->bytesPerRow() + c * 4;
            bool inside = c >= 8 && r < 12;
            ASSERT_EQ(p[0], inside ? 200 : 0) << c << "," << r;
            ASSERT_EQ(p[3], inside ? 255 : 0) << c << "," << r;
        }
}

// When the camera texture exceeds the device's largest render target side, renderToTexture hands
// back the camera texture itself.
TEST_F(Manager, RenderToTextureFallsBackToTheSizeTexture) {
    // A camera texture wider than the device's render targets can be.
    auto pb = PixelBuffer::create(static_cast<int>(MTLDevice::maxTextureSide) + 16, 1, PixelFormat::BGRA8);
    auto wide = manager.textureCache->createTextureFromImage(pb, MTLPixelFormat::BGRA8Unorm, pb->width(), 1, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(manager.renderToTexture(CIImage::imageWithCVPixelBuffer(pb), wide), wide);
}

// The camera screen's role for the preview: draws its current image through the view.
class PreviewDelegate : public MTKViewDelegate {
public:
    // Forwards each draw to renderPreview with the delegate's optional image and context. The cast
    // relies on the view being a QLMetalView.
    void drawInMTKView(MTKView& view) override {
        static_cast<QLMetalView&>(view).renderPreview(currentCIImage, context);
    }
    void mtkViewDrawableSizeWillChange(MTKView&, Size) override {}
    std::optional<CIImage> currentCIImage;
    std::shared_ptr<CIContext> context;
};

class Preview : public ::testing::Test {
protected:
    // The preview context works in RGBA8, whereas the manager's context works in float. The
    // delegate is installed last, after its context exists.
    void SetUp() override {
        view.setup();
        ASSERT_TRUE(view.metalDevice);
        CIContextOptions o;
        o.workingFormat = CIFormat::RGBA8;
        o.workingColorSpace = std::nullopt;
        o.cacheIntermediates = false;
        o.highQualityDownsample = true;
        delegate->context = CIContext::contextWithMTLDevice(view.metalDevice, o);
        view.setDelegate(delegate);
    }
    // A solid red image of w × h at the origin.
    static CIImage redImage(int w, int h) {
        auto pb = PixelBuffer::create(w, h, PixelFormat::BGRA8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
                // In BGRA memory order, byte 2 is red, so these pixels are opaque pure red.
                p[0] = 0; p[1] = 0; p[2] = 255; p[3] = 255;
            }
        return CIImage::imageWithCVPixelBuffer(pb);
    }
    // Which pixels of the drawable are red (BGRA memory order).
    std::vector<std::string> redMap() {
        auto t = view.currentDrawable()->texture();
        std::vector<std::string> rows;
        for (size_t y = 0; y < t->height(); ++y) {
            std::string row;
            for (size_t x = 0; x < t->width(); ++x) {
                const uint8_t* p = t->contents() + y * t->bytesPerRow() + x * 4;
                row += p[2] == 255 && p[3] == 255 ? 'R' : p[3] == 0 ? '.' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
    QLMetalView view;
    std::shared_ptr<PreviewDelegate> delegate = std::make_shared<PreviewDelegate>();
};

// The view does not run a display loop: it draws only when draw() is called. Its drawable stays
// readable because framebufferOnly is off.
TEST_F(Preview, SetupMakesAPausedOnDemandWritableView) {
    EXPECT_EQ(view.device(), view.metalDevice);
    EXPECT_TRUE(view.isPaused());
    EXPECT_FALSE(view.enableSetNeedsDisplay());
    EXPECT_FALSE(view.framebufferOnly());
    EXPECT_TRUE(view.metalCommandQueue);
    EXPECT_EQ(view.backgroundColor(), Color::whiteColor());
}

TEST_F(Preview, ImageIsScaledToFitAndCentred) {
    struct Case {
        Size drawable;
        Rect extent;
        AffineTransform want;
    };
    // The scale is the smaller of the two ratios, and the leftover is split evenly. 300×400 with
    // 100×100: scale min(3, 4) = 3, ty = (400 − 300) / 2 = 50. 400×200: scale min(4, 2) = 2, tx =
    // (400 − 200) / 2 = 100. The third case has equal proportions, so there is no offset.
    for (auto c : {Case{{300, 400}, Rect(0, 0, 100, 100), {3, 0, 0, 3, 0, 50}},      // taller: bands above and below
                   Case{{400, 200}, Rect(0, 0, 100, 100), {2, 0, 0, 2, 100, 0}},     // wider: bands left and right
                   Case{{1170, 1560}, Rect(0, 0, 840, 1120), {1170.0 / 840, 0, 0, 1170.0 / 840, 0, 0}}}) {
        auto t = QLMetalView::previewTransform(c.drawable, c.extent);
        EXPECT_NEAR(t.a, c.want.a, 1e-12);
        EXPECT_NEAR(t.d, c.want.d, 1e-12);
        EXPECT_NEAR(t.tx, c.want.tx, 1e-9);
        EXPECT_NEAR(t.ty, c.want.ty, 1e-9);
        EXPECT_EQ(t.b, 0);
        EXPECT_EQ(t.c, 0);
    }
}

TEST_F(Preview, WideAndTallDrawablesGetBands) {
    // A 2×4 image in an 8×4 drawable: scale min(4, 1) = 1, and tx = (8 − 2) / 2 = 3.
    delegate->currentCIImage = redImage(2, 4);
    view.setDrawableSize({8, 4});  // wider than the image: scale 1, bands of 3 at each side
    view.draw();
    view.metalCommandQueue->waitUntilAllCompleted();
    EXPECT_EQ(redMap(), (std::vector<std::string>{"...RR...", "...RR...", "...RR...", "...RR..."}));
    // presentedCount goes up once for each draw that had an image to render.
    EXPECT_EQ(view.presentedCount(), 1u);

    delegate->currentCIImage = redImage(4, 2);
    // A 4×2 image in a 4×8 drawable: scale 1 and ty = (8 − 2) / 2 = 3, so only the middle two rows
    // are red.
    view.setDrawableSize({4, 8});  // taller: bands of 3 above and below
    view.draw();
    view.metalCommandQueue->waitUntilAllCompleted();
    EXPECT_EQ(redMap(), (std::vector<std::string>{"....", "....", "....", "RRRR", "RRRR", "....", "....", "...."}));
    EXPECT_EQ(view.presentedCount(), 2u);
}

// The preview's drawable is no larger than the picture needs: a camera crop smaller than the
// view (in pixels) is drawn at its own size and the display enlarges it; a larger one fills the
// view's pixels. The drawable keeps the view's proportions either way.
TEST(PreviewDrawable, NoLargerThanThePictureNeeds) {
    struct Case {
        Size view;
        Rect image;
        Size drawable;
    };
    // When the image is smaller than the view in pixels, the height comes from the image and the
    // width from the view's proportions. For 1200×1560 that gives 1200 × 1120 / 1560 ≈ 861.5,
    // taken down to 861. Larger images, and an empty extent, get the view's own pixels.
    const Case cases[] = {
        {{1170, 1560}, Rect(0, 0, 840, 1120), {840, 1120}},     // 1080-wide frames on a 3x screen
        {{1170, 1560}, Rect(0, 0, 2784, 3712), {1170, 1560}},   // 12 MP frames: the view's pixels
        {{1200, 1560}, Rect(0, 0, 840, 1120), {861, 1120}},     // a wider view keeps its shape
        {{780, 1040}, Rect(0, 0, 840, 1120), {780, 1040}},      // already smaller than the picture
        {{1170, 1560}, Rect(0, 0, 0, 0), {1170, 1560}},         // no picture: the view's pixels
    };
    for (const auto& c : cases) {
        const Size got = QLMetalView::drawableSizeFor(c.view, c.image);
        EXPECT_EQ(got.width, c.drawable.width) << c.view.width << "x" << c.view.height;
        EXPECT_EQ(got.height, c.drawable.height) << c.view.width << "x" << c.view.height;
    }
}

// The drawable is filled with 0x5a beforehand. Without an image, nothing may be rendered or
// presented, so every byte must still hold that value.
TEST_F(Preview, WithoutAnImageTheDrawableIsUntouched) {
    view.setDrawableSize({6, 6});
    auto texture = view.currentDrawable()->texture();
    std::memset(texture->contents(), 0x5a, texture->bytesPerRow() * texture->height());
    delegate->currentCIImage.reset();
    view.draw();
    view.metalCommandQueue->waitUntilAllCompleted();
    EXPECT_EQ(view.presentedCount(), 0u);
    for (size_t i = 0; i < texture->bytesPerRow() * texture->height(); ++i) ASSERT_EQ(texture->contents()[i], 0x5a);
}

}  // namespace
