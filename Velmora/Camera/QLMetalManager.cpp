/*
 * Runs the camera's GPU work. setupMetal must run first: it creates the device, the Core Image
 * context, the kernel functions, the pipelines, the queue and the texture cache. Each step
 * (render, convert, average, fold) builds a fresh command buffer, commits it and blocks until it
 * finishes, recording the GPU time taken. Result textures come from a pool guarded by a mutex,
 * matched by format, size and storage mode, and reused once only the pool holds them. While the
 * fields a step needs are empty, it returns nullptr (renderToTexture returns its input).
 */
#include "Velmora/Camera/QLMetalManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"

namespace velmora {

namespace {
// The context works in 32-bit float RGBA, so averaging many frames loses no precision to 8-bit
// rounding between steps. It keeps no cached intermediates, because each frame is rendered once.
kit::CIContextOptions floatContextOptions() {
    kit::CIContextOptions o;
    o.workingFormat = kit::CIFormat::RGBAf;
    o.workingColorSpace = std::nullopt;
    o.cacheIntermediates = false;
    o.highQualityDownsample = true;
    return o;
}

// Kernels read one texture and write another, and a step's output becomes the next step's input,
// so every pooled texture gets both read and write usage. Storage mode and size follow `like`.
kit::MTLTextureDescriptor sharedReadWrite(kit::MTLPixelFormat format, const kit::MTLTexture& like) {
    auto d = kit::MTLTextureDescriptor::texture2DDescriptor(format, like.width(), like.height());
    d.storageMode = like.storageMode();
    d.usage = kit::MTLTextureUsageShaderRead | kit::MTLTextureUsageShaderWrite;
    return d;
}
}  // namespace

namespace {
// At most this many reusable textures of one size and format: the reference, the stack and the
// new stack, a frame and its render target, and one or two stacks that the preview or a save
// may still hold. Beyond that a step gets a texture that is not kept for reuse.
constexpr size_t kMaxReusablePerKind = 6;
}  // namespace

std::shared_ptr<kit::MTLTexture> QLMetalManager::texture(kit::MTLPixelFormat format, const kit::MTLTexture& like) {
    // Before setupMetal, or with no device, no texture can be made.
    if (!metalDevice) return nullptr;
    std::lock_guard lock(texturesMutex_);
    // Counts every texture of this kind, busy or free, so the pool's growth can be capped below.
    size_t sameKind = 0;
    for (auto& t : textures_) {
        if (t->pixelFormat() != format || t->width() != like.width() || t->height() != like.height() ||
            t->storageMode() != like.storageMode())
            continue;
        ++sameKind;
        if (t.use_count() == 1) {
            // Whoever held it last is done with it. The copy returned takes its reference with an
            // acquire-release increment of the count that their release decremented, so all they
            // did with the texture happens before the new holder's use (no separate fence, which
            // the thread sanitiser could not follow).
            return t;
        }
    }
    // No idle match was found, so a new texture is allocated, still under the lock.
    auto made = metalDevice->newTextureWithDescriptor(sharedReadWrite(format, like));
    if (!made) return nullptr;
    // Every allocation is counted, including textures that the cap below leaves out of the pool.
    ++texturesMade_;
    // Example: with six matching textures all in use, a seventh is made and returned but not
    // pooled, so it is freed once its last holder drops it.
    if (sameKind < kMaxReusablePerKind) {
        // Textures of other sizes (the camera changed its format) are let go.
        std::erase_if(textures_, [&](const std::shared_ptr<kit::MTLTexture>& t) {
            return t.use_count() == 1 && (t->width() != like.width() || t->height() != like.height());
        });
        textures_.push_back(made);
    }
    return made;
}

size_t QLMetalManager::texturesMade() const {
    // Taken so the count is never read while texture() is changing it on another thread.
    std::lock_guard lock(const_cast<std::mutex&>(texturesMutex_));
    return texturesMade_;
}

void QLMetalManager::commitAndWait(kit::MTLCommandBuffer& commandBuffer) {
    commandBuffer.commit();
    // Blocks the calling thread until the GPU has finished.
    commandBuffer.waitUntilCompleted();
    // Stored in an atomic, so lastStepGPUDuration() may read it from another thread.
    lastStepGPUDuration_ = commandBuffer.GPUEndTime() - commandBuffer.GPUStartTime();
}

kit::MTLSize QLMetalManager::threadgroupCount(const kit::MTLTexture& texture) {
    // Integer division: a 1001 × 1003 texture gives 62 × 62 groups covering 992 × 992 pixels, so
    // its last 9 columns and 11 rows get no thread.
    return {texture.width() / 16, texture.height() / 16, 1};
}

void QLMetalManager::setupMetal() {
    auto device = kit::MTLCreateSystemDefaultDevice();
    // Without a device only the message is printed, and every field stays empty.
    if (!device) {
        kit::print("Could not create device");
        return;
    }
    metalDevice = device;
    ciContext = kit::CIContext::contextWithMTLDevice(device, floatContextOptions());

    library = device->newDefaultLibrary();
    // A missing library stops the app. A missing kernel function only returns, leaving the
    // pipelines, queue and texture cache empty, so every later step returns early.
    if (!library) kit::fatal("Could not load the default kernel library: " + device->lastLibraryError());

    floatFunction = library->newFunctionWithName("convertToFloat32");
    if (!floatFunction) return;
    averageFunction = library->newFunctionWithName("makeFrameAveraging");
    if (!averageFunction) return;

    std::string error;
    computePipelineStateFloat = device->newComputePipelineStateWithFunction(floatFunction, &error);
    if (!computePipelineStateFloat) kit::print("Pipeline state error: " + error);
    // Cleared so the second failure message does not repeat the first one's text.
    error.clear();
    computePipelineStateAverage = device->newComputePipelineStateWithFunction(averageFunction, &error);
    if (!computePipelineStateAverage) kit::print("Average pipeline state error: " + error);

    // Created even when a pipeline failed; each step checks the pipeline it needs.
    commandQueue = device->newCommandQueue();

    textureCache = kit::CVMetalTextureCache::create(device);
    if (!textureCache) kit::fatal("Unable to allocate texture cache.");
}

bool QLMetalManager::encodeRender(kit::MTLCommandBuffer& commandBuffer, const kit::CIImage& image,
                                  const std::shared_ptr<kit::MTLTexture>& texture) {
    const kit::Rect extent = image.extent();
    // The region is (0, 0, w, h) in image coordinates whatever the extent's origin, and it is
    // written to the texture's origin.
    return ciContext->render(image, texture, commandBuffer.shared_from_this(), kit::Rect(0, 0, extent.width(), extent.height()),
                             kit::CGColorSpaceCreateDeviceRGB());
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::encodeConvert(kit::MTLCommandBuffer& commandBuffer,
                                                               const std::shared_ptr<kit::MTLTexture>& source) {
    // The float result matches the source's size and storage mode.
    auto texture = this->texture(kit::MTLPixelFormat::RGBA32Float, *source);
    if (!texture) return nullptr;
    auto encoder = commandBuffer.computeCommandEncoder();
    encoder->setComputePipelineState(computePipelineStateFloat);
    encoder->setTexture(source, 0);
    encoder->setTexture(texture, 1);
    // The grid is sized from the source, the texture bound at index 0.
    encoder->dispatchThreadgroups(threadgroupCount(*source), threadgroupSize());
    encoder->endEncoding();
    return texture;
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::encodeAverage(kit::MTLCommandBuffer& commandBuffer,
                                                               const std::shared_ptr<kit::MTLTexture>& stack,
                                                               const std::shared_ptr<kit::MTLTexture>& frame, float count) {
    auto texture = this->texture(kit::MTLPixelFormat::RGBA32Float, *stack);
    if (!texture) return nullptr;
    // One 4-byte buffer serves every frame: the step waits for the kernel before returning.
    if (!countBuffer_ || countBuffer_.use_count() != 1) countBuffer_ = metalDevice->newBufferWithLength(sizeof(float));
    if (!countBuffer_) return nullptr;
    // The count is written into the buffer's shared memory before encoding; the kernel reads it at
    // buffer index 0.
    std::memcpy(countBuffer_->contents(), &count, sizeof(float));
    auto encoder = commandBuffer.computeCommandEncoder();
    encoder->setComputePipelineState(computePipelineStateAverage);
    // Stack at 0, frame at 1, output at 2. The grid comes from the stack, the index-0 texture, so
    // the frame is expected to be at least as large.
    encoder->setTexture(stack, 0);
    encoder->setTexture(frame, 1);
    encoder->setTexture(texture, 2);
    encoder->setBuffer(countBuffer_, 0, 0);
    encoder->dispatchThreadgroups(threadgroupCount(*stack), threadgroupSize());
    encoder->endEncoding();
    return texture;
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::renderToTexture(const kit::CIImage& image,
                                                                 const std::shared_ptr<kit::MTLTexture>& sizeTexture) {
    // With missing inputs or an incomplete set-up, the caller gets `sizeTexture` back instead of
    // nullptr.
    if (!sizeTexture || !metalDevice || !commandQueue || !ciContext) return sizeTexture;
    auto commandBuffer = commandQueue->commandBuffer();
    // The destination is 8-bit RGBA the size of `sizeTexture`, not of the image's extent.
    auto texture = this->texture(kit::MTLPixelFormat::RGBA8Unorm, *sizeTexture);
    if (!texture) return sizeTexture;
    encodeRender(*commandBuffer, image, texture);
    commitAndWait(*commandBuffer);
    return texture;
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::makeFloatTexture(const std::shared_ptr<kit::MTLTexture>& source) {
    if (!source || !metalDevice || !commandQueue || !computePipelineStateFloat) return nullptr;
    auto commandBuffer = commandQueue->commandBuffer();
    auto texture = encodeConvert(*commandBuffer, source);
    if (!texture) return nullptr;
    commitAndWait(*commandBuffer);
    return texture;
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::averageFrame(const std::shared_ptr<kit::MTLTexture>& stack,
                                                              const std::shared_ptr<kit::MTLTexture>& frame,
                                                              float count) {
    if (!stack || !frame) return nullptr;
    if (!metalDevice || !commandQueue || !computePipelineStateAverage) return nullptr;
    auto commandBuffer = commandQueue->commandBuffer();
    auto texture = encodeAverage(*commandBuffer, stack, frame, count);
    if (!texture) return nullptr;
    commitAndWait(*commandBuffer);
    return texture;
}

std::shared_ptr<kit::MTLTexture> QLMetalManager::foldFrame(const kit::CIImage& image,
                                                           const std::shared_ptr<kit::MTLTexture>& sizeTexture,
                                                           const std::shared_ptr<kit::MTLTexture>& stack, float count) {
    // `sizeTexture` is only checked for presence here; the output's size comes from `stack`.
    if (!sizeTexture || !stack || !metalDevice || !commandQueue || !ciContext) return nullptr;
    auto commandBuffer = commandQueue->commandBuffer();
    // A separate output texture: `stack` is read by the kernel, so it cannot also be the
    // destination.
    auto newStack = this->texture(kit::MTLPixelFormat::RGBA32Float, *stack);
    if (!newStack) return nullptr;
    // Rendered, converted and averaged by one kernel: neither the frame's 8-bit nor its float
    // pixels are ever stored.
    const kit::Rect extent = image.extent();
    if (!ciContext->renderFoldingIntoMean(image, stack, count, newStack, commandBuffer,
                                          kit::Rect(0, 0, extent.width(), extent.height())))
        return nullptr;
    commitAndWait(*commandBuffer);
    // Only a buffer that completed yields the new stack. An errored one returns nullptr, and the
    // caller keeps its previous stack.
    return commandBuffer->status() == kit::MTLCommandBufferStatus::Completed ? newStack : nullptr;
}

}  // namespace velmora
