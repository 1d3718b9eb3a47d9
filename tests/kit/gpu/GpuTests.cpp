// The compute-device layer on the machine's real OpenCL device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "TestSupport.h"
#include "kit/gpu/KernelCache.h"
#include "kit/gpu/Metal.h"
#include "kit/graphics/PixelBuffer.h"

using namespace kit;

namespace {

// A kernel that writes x + 1000 y + 0.5 * (value from buffer 0) into every pixel it is run for.
const char* kStampSource = R"(
kernel void stamp(global float4* out, int w, int h, int pitch, global const float* k) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h) return;
    out[(size_t)y * pitch + x] = (float4)(x, y, k[0], 1.0f);
}
kernel void copyBytes(global const uchar4* src, int sw, int sh, int sp, global uchar4* dst, int dw, int dh, int dp) {
    int x = get_global_id(0), y = get_global_id(1);
    dst[(size_t)y * dp + x] = src[(size_t)y * sp + x];
}
kernel void scalarArgument(global float4* out, int w, int h, int pitch, float gain) {}
kernel void textureAfterBuffer(global const float* k, global float4* out, int w, int h, int pitch) {}
)";

class Gpu : public ::testing::Test {
protected:
    void SetUp() override {
        device = MTLCreateSystemDefaultDevice();
        ASSERT_TRUE(device) << "no OpenCL device (is POCL_CACHE_DIR writable?)";
        library = device->newLibraryWithSource(kStampSource);
        ASSERT_TRUE(library);
        queue = device->newCommandQueue();
    }
    std::shared_ptr<MTLComputePipelineState> pipeline(const std::string& name, std::string* error = nullptr) {
        return device->newComputePipelineStateWithFunction(library->newFunctionWithName(name), error);
    }
    std::shared_ptr<MTLTexture> floatTexture(size_t w, size_t h) {
        return device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, w, h));
    }
    // A command buffer, not yet committed, that runs `stamp` with k over the groups of 16 × 16.
    std::shared_ptr<MTLCommandBuffer> stampCommands(const std::shared_ptr<MTLTexture>& t, float k, MTLSize groups) {
        auto cb = queue->commandBuffer();
        auto enc = cb->computeCommandEncoder();
        enc->setComputePipelineState(pipeline("stamp"));
        enc->setTexture(t, 0);
        enc->setBytes(&k, sizeof k, 0);
        enc->dispatchThreadgroups(groups, {16, 16, 1});
        enc->endEncoding();
        return cb;
    }
    static const float* pixel(const MTLTexture& t, size_t x, size_t y) {
        return reinterpret_cast<const float*>(t.contents() + y * t.bytesPerRow() + x * 16);
    }
    std::shared_ptr<MTLDevice> device;
    std::shared_ptr<MTLLibrary> library;
    std::shared_ptr<MTLCommandQueue> queue;
};

TEST_F(Gpu, DeviceIsSharedAndCanBeMadeAbsent) {
    EXPECT_EQ(MTLCreateSystemDefaultDevice(), device);
    {
        NoDefaultDeviceScope none;
        EXPECT_EQ(MTLCreateSystemDefaultDevice(), nullptr);
    }
    EXPECT_EQ(MTLCreateSystemDefaultDevice(), device);
}

TEST_F(Gpu, TexturesFollowTheirDescriptor) {
    auto d = MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA32Float, 30, 7);
    d.usage = MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite;
    auto t = device->newTextureWithDescriptor(d);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 30u);
    EXPECT_EQ(t->height(), 7u);
    EXPECT_EQ(t->pixelFormat(), MTLPixelFormat::RGBA32Float);
    EXPECT_EQ(static_cast<unsigned>(t->pixelFormat()), 125u);
    EXPECT_EQ(t->usage(), 3u);
    EXPECT_EQ(t->bytesPerRow() % 16, 0u);
    EXPECT_GE(t->bytesPerRow(), 30u * 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->contents()) % 4096, 0u);
    EXPECT_EQ(static_cast<unsigned>(MTLPixelFormat::RGBA8Unorm), 70u);
    EXPECT_EQ(static_cast<unsigned>(MTLPixelFormat::BGRA8Unorm), 80u);
    // Impossible descriptors give nothing.
    EXPECT_FALSE(device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 0, 5)));
    EXPECT_FALSE(device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::Invalid, 4, 4)));
    EXPECT_FALSE(device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 100000, 4)));
}

TEST_F(Gpu, ReplaceAndGetBytesRoundTrip) {
    auto t = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 5, 3));
    std::vector<uint8_t> in(5 * 3 * 4);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    t->replaceRegion(MTLRegion::make2D(0, 0, 5, 3), in.data(), 20);
    std::vector<uint8_t> out(2 * 2 * 4);
    t->getBytes(out.data(), 8, MTLRegion::make2D(3, 1, 2, 2));
    EXPECT_EQ(out[0], in[(1 * 5 + 3) * 4]);
    EXPECT_EQ(out[8 + 4], in[(2 * 5 + 4) * 4]);
}

TEST_F(Gpu, DispatchWritesThroughTheTextureMemoryAndBindsBuffers) {
    auto t = floatTexture(32, 16);
    std::memset(t->contents(), 0, t->bytesPerRow() * 16);
    auto cb = stampCommands(t, 7.5f, {2, 1, 1});
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), MTLCommandBufferStatus::Completed) << cb->error();
    const float* p = pixel(*t, 31, 15);
    EXPECT_EQ(p[0], 31.0f);
    EXPECT_EQ(p[1], 15.0f);
    EXPECT_EQ(p[2], 7.5f);
}

// A process that ends right after committing work it does not wait for (the preview's draws) ends
// cleanly once that work is done: the device may still be compiling the kernel for its first run,
// which must not meet the libraries' teardown at exit. The completion handler's file shows the work
// finished before the process was gone.
TEST_F(Gpu, ExitWaitsForCommittedWork) {
    // The child runs this test again from the start in a new process: it learns the parent's
    // marker path from the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<testing_support::TempDir> dir;  // the parent's
    if (!std::getenv("VELMORA_TEST_EXIT_MARKER")) {
        dir.emplace();
        setenv("VELMORA_TEST_EXIT_MARKER", (dir->path() / "completed").c_str(), 1);
    }
    const std::filesystem::path marker = std::getenv("VELMORA_TEST_EXIT_MARKER");
    EXPECT_EXIT(
        {
            auto cb = stampCommands(floatTexture(512, 512), 1, {32, 32, 1});
            cb->addCompletedHandler([marker](MTLCommandBuffer&) { std::ofstream(marker) << "done"; });
            cb->commit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(marker));
    unsetenv("VELMORA_TEST_EXIT_MARKER");
}

TEST_F(Gpu, GridCoversOnlyWholeGroups) {
    // 40 × 24 with 16 × 16 groups, 2 × 1 of them: columns 32… and rows 16… stay as they were.
    auto t = floatTexture(40, 24);
    for (size_t y = 0; y < 24; ++y)
        for (size_t x = 0; x < 40; ++x) {
            float sentinel[4] = {-1, -1, -1, -1};
            std::memcpy(t->contents() + y * t->bytesPerRow() + x * 16, sentinel, 16);
        }
    auto cb = queue->commandBuffer();
    auto enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline("stamp"));
    enc->setTexture(t, 0);
    float k = 1;
    enc->setBytes(&k, sizeof k, 0);
    enc->dispatchThreadgroups({40 / 16, 24 / 16, 1}, {16, 16, 1});
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    for (size_t y = 0; y < 24; ++y)
        for (size_t x = 0; x < 40; ++x) {
            bool written = x < 32 && y < 16;
            EXPECT_EQ(pixel(*t, x, y)[0], written ? static_cast<float>(x) : -1.0f) << x << "," << y;
        }
}

TEST_F(Gpu, PipelineKnowsItsBindingsAndRejectsOtherArguments) {
    auto stamp = pipeline("stamp");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->textureCount(), 1u);
    EXPECT_EQ(stamp->bufferCount(), 1u);
    auto copy = pipeline("copyBytes");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->textureCount(), 2u);
    EXPECT_EQ(copy->bufferCount(), 0u);

    std::string error;
    EXPECT_FALSE(pipeline("scalarArgument", &error));
    EXPECT_EQ(error, "kernel 'scalarArgument': argument 'gain' of type float is neither a texture nor a buffer");
    EXPECT_FALSE(pipeline("textureAfterBuffer", &error));
    EXPECT_NE(error.find("follows a buffer"), std::string::npos) << error;
    EXPECT_FALSE(library->newFunctionWithName("noSuchKernel"));
}

TEST_F(Gpu, LibrariesThatDoNotCompileAreMissingWithTheCompilerLog) {
    std::string error;
    EXPECT_FALSE(device->newLibraryWithSource("kernel void broken(global float* p) { p[0] = undefined_name; }", &error));
    EXPECT_NE(error.find("undefined_name"), std::string::npos) << error;
}

// On an empty kernel cache a program is compiled by a process of its own (the compiler's memory
// would stay in this one for good): the cache holds the program without this process building
// anything, and a source that does not compile is left to this process, which reports the log.
TEST_F(Gpu, AnEmptyKernelCacheIsFilledByAProcessOfItsOwn) {
    testing_support::TempDir cache;
    const char* previous = std::getenv("POCL_CACHE_DIR");
    const std::string saved = previous ? previous : "";
    setenv("POCL_CACHE_DIR", cache.path().c_str(), 1);
    auto programsCached = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path()))
            if (entry.path().filename() == "program.bc") ++n;
        return n;
    };
    const std::string source = std::string(kStampSource) + "// compiled by no other test\n";
    const size_t compiledBefore = device->compiledProgramCount();
    EXPECT_TRUE(fillKernelCacheInChildProcess(device->clDevice(), source));
    EXPECT_EQ(programsCached(), 1);
    EXPECT_TRUE(fillKernelCacheInChildProcess(device->clDevice(), source));
    EXPECT_FALSE(fillKernelCacheInChildProcess(device->clDevice(), "kernel void broken(global float* p) { p[0] = nothing; }"));
    EXPECT_EQ(programsCached(), 1);
    EXPECT_EQ(device->compiledProgramCount(), compiledBefore);
    if (previous) setenv("POCL_CACHE_DIR", saved.c_str(), 1);
    else unsetenv("POCL_CACHE_DIR");
}

TEST_F(Gpu, AnUnboundTextureFailsTheCommandBuffer) {
    auto cb = queue->commandBuffer();
    auto enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline("copyBytes"));
    enc->setTexture(device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 16, 16)), 0);
    enc->dispatchThreadgroups({1, 1, 1}, {16, 16, 1});
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), MTLCommandBufferStatus::Error);
    EXPECT_EQ(cb->error(), "kernel 'copyBytes': no texture at index 1");
}

TEST_F(Gpu, TextureCacheWrapsPixelBuffersWithoutCopying) {
    auto cache = CVMetalTextureCache::create(device);
    ASSERT_TRUE(cache);
    auto pb = PixelBuffer::create(16, 16, PixelFormat::BGRA8);
    auto tex = cache->createTextureFromImage(pb, MTLPixelFormat::BGRA8Unorm, 16, 16, 0);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->contents(), pb->baseAddress(0));
    EXPECT_EQ(tex->bytesPerRow(), pb->bytesPerRow(0));
    // The device reads the buffer's memory as it is at run time.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = pb->baseAddress(0) + y * pb->bytesPerRow(0) + x * 4;
            p[0] = static_cast<uint8_t>(x); p[1] = static_cast<uint8_t>(y); p[2] = 9; p[3] = 255;
        }
    auto out = device->newTextureWithDescriptor(MTLTextureDescriptor::texture2DDescriptor(MTLPixelFormat::RGBA8Unorm, 16, 16));
    auto cb = queue->commandBuffer();
    auto enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline("copyBytes"));
    enc->setTexture(tex, 0);
    enc->setTexture(out, 1);
    enc->dispatchThreadgroups({1, 1, 1}, {16, 16, 1});
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(out->contents()[5 * out->bytesPerRow() + 3 * 4 + 0], 3);
    EXPECT_EQ(out->contents()[5 * out->bytesPerRow() + 3 * 4 + 1], 5);

    // Planes of YUV buffers wrap as R8 and RG8; mismatched formats or sizes give nothing.
    auto yuv = PixelBuffer::create(20, 10, PixelFormat::YUV420BiPlanarFullRange);
    EXPECT_TRUE(cache->createTextureFromImage(yuv, MTLPixelFormat::R8Unorm, 20, 10, 0));
    EXPECT_TRUE(cache->createTextureFromImage(yuv, MTLPixelFormat::RG8Unorm, 10, 5, 1));
    EXPECT_FALSE(cache->createTextureFromImage(yuv, MTLPixelFormat::BGRA8Unorm, 20, 10, 0));
    EXPECT_FALSE(cache->createTextureFromImage(pb, MTLPixelFormat::BGRA8Unorm, 17, 16, 0));
    EXPECT_FALSE(cache->createTextureFromImage(nullptr, MTLPixelFormat::BGRA8Unorm, 16, 16, 0));
    {
        CVMetalTextureCache::FailureScope failing;
        EXPECT_FALSE(CVMetalTextureCache::create(device));
    }
}

TEST_F(Gpu, CommandBufferKeepsResourcesUntilCompletedAndRunsHandlers) {
    auto t = floatTexture(16, 16);
    std::weak_ptr<MTLTexture> weak = t;
    auto cb = queue->commandBuffer();
    auto enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline("stamp"));
    enc->setTexture(t, 0);
    float k = 2;
    enc->setBytes(&k, sizeof k, 0);
    enc->dispatchThreadgroups({1, 1, 1}, {16, 16, 1});
    enc->endEncoding();
    bool handled = false;
    cb->addCompletedHandler([&](MTLCommandBuffer& b) { handled = b.status() == MTLCommandBufferStatus::Completed; });
    t.reset();
    EXPECT_FALSE(weak.expired());
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(weak.expired());
}

// Buffers that nobody waits for (the preview's draws) complete on their own and in commit order,
// also with buffers between them that their committers wait for (those complete in the wait).
TEST_F(Gpu, BuffersNobodyWaitsForCompleteOnTheirOwnInCommitOrder) {
    auto t = floatTexture(256, 256);
    std::mutex mutex;
    std::vector<int> unwaited;
    std::promise<void> lastDone;
    for (int i = 0; i < 5; ++i) {
        auto cb = stampCommands(t, static_cast<float>(i), {16, 16, 1});
        bool waited = i % 2 == 1;
        bool handled = false;
        cb->addCompletedHandler([&, i, waited](MTLCommandBuffer& b) {
            EXPECT_EQ(b.status(), MTLCommandBufferStatus::Completed);
            if (waited) {
                handled = true;
                return;
            }
            std::lock_guard lock(mutex);
            unwaited.push_back(i);
            if (i == 4) lastDone.set_value();
        });
        cb->commit();
        if (waited) {
            cb->waitUntilCompleted();
            EXPECT_TRUE(handled);
        }
    }
    lastDone.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(unwaited, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(pixel(*t, 3, 2)[2], 4.0f);
}

TEST_F(Gpu, CompletedBuffersCarryTheDeviceTimeOfTheirWork) {
    auto t = floatTexture(64, 64);
    auto cb = stampCommands(t, 1, {4, 4, 1});
    EXPECT_EQ(cb->GPUStartTime(), 0);
    cb->commit();
    cb->waitUntilCompleted();
    ASSERT_EQ(cb->status(), MTLCommandBufferStatus::Completed);
    EXPECT_GT(cb->GPUStartTime(), 0);
    EXPECT_GE(cb->GPUEndTime(), cb->GPUStartTime());

    // A buffer that ran nothing has no device time.
    auto empty = queue->commandBuffer();
    empty->commit();
    empty->waitUntilCompleted();
    EXPECT_EQ(empty->GPUStartTime(), 0);
    EXPECT_EQ(empty->GPUEndTime(), 0);
}

}  // namespace
