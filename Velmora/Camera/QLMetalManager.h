#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/gpu/Metal.h"
#include "kit/imaging/CIContext.h"
#include "kit/imaging/CIImage.h"

namespace velmora {

// The camera's compute side: renders Core Image frames into textures, converts them to 32-bit
// float and folds each new frame into a running average with the kernels "convertToFloat32" and
// "makeFrameAveraging" of the app's kernel library; an exposure's frames are rendered straight into
// the average by the context (foldFrame). One per camera screen; every field stays empty until
// setupMetal() fills it.
class QLMetalManager {
public:
    // Fills the fields below; see the console lines and stops in the implementation.
    void setupMetal();

    // A new RGBA8Unorm texture the size of `sizeTexture` holding the region (0, 0, w, h) of the
    // image, w × h being its extent's size. Returns `sizeTexture` itself when the device cannot
    // make the texture (or the set-up is incomplete).
    std::shared_ptr<kit::MTLTexture> renderToTexture(const kit::CIImage& image,
                                                     const std::shared_ptr<kit::MTLTexture>& sizeTexture);
    // The same pixels as RGBA32Float; nullptr without a convert pipeline.
    std::shared_ptr<kit::MTLTexture> makeFloatTexture(const std::shared_ptr<kit::MTLTexture>& texture);
    // The running mean after one more frame: (stack × count + frame) / (count + 1) per pixel and
    // channel, in a new texture. nullptr when the stack or the frame is missing.
    std::shared_ptr<kit::MTLTexture> averageFrame(const std::shared_ptr<kit::MTLTexture>& stack,
                                                  const std::shared_ptr<kit::MTLTexture>& frame, float count);
    // The three steps above for one frame of an exposure, in one kernel: the image rendered,
    // converted and folded into `stack` as frame count + 1; the same pixels as the three calls
    // wherever those write (whole thread groups), and the frame's last columns and rows as well.
    // The caller waits once, not three times (on a busy machine every wait is a wake-up that
    // queues behind other work), and neither the frame's 8-bit nor its float pixels go to memory
    // and back: a 12-megapixel frame's float pixels alone are 192 MB written and read again.
    // nullptr on failure.
    std::shared_ptr<kit::MTLTexture> foldFrame(const kit::CIImage& image, const std::shared_ptr<kit::MTLTexture>& sizeTexture,
                                               const std::shared_ptr<kit::MTLTexture>& stack, float count);

    std::shared_ptr<kit::MTLDevice> metalDevice;
    std::shared_ptr<kit::MTLLibrary> library;
    std::shared_ptr<kit::MTLFunction> floatFunction;
    std::shared_ptr<kit::MTLFunction> averageFunction;
    std::shared_ptr<kit::MTLCommandQueue> commandQueue;
    std::shared_ptr<kit::MTLComputePipelineState> computePipelineStateFloat;
    std::shared_ptr<kit::MTLComputePipelineState> computePipelineStateAverage;
    std::shared_ptr<kit::CVMetalTextureCache> textureCache;
    std::shared_ptr<kit::CIContext> ciContext;

    // Thread groups of the kernels: 16 × 16 threads, one per pixel; the grid is truncated to
    // whole groups of the texture at index 0.
    static kit::MTLSize threadgroupSize() { return {16, 16, 1}; }
    static kit::MTLSize threadgroupCount(const kit::MTLTexture& texture);

    // How many textures the manager has made since setupMetal (the rest of the steps' results
    // were textures it made before and got back).
    size_t texturesMade() const;
    // The device's own time for the last step's work (its command buffer's GPU end − start), in
    // seconds: what a step took beyond that was spent encoding, committing and waiting.
    double lastStepGPUDuration() const { return lastStepGPUDuration_; }

private:
    // A texture of `format` the size of `like` for a step to write: one the manager made before
    // and that nobody holds any more (no image, command buffer or caller: only this list), else a
    // new one. Reusing the same few textures keeps a frame step from allocating and touching
    // fresh memory for every frame; a texture is handed out only once nothing can read it, so a
    // step's result is still never written again while anything holds it.
    std::shared_ptr<kit::MTLTexture> texture(kit::MTLPixelFormat format, const kit::MTLTexture& like);
    std::mutex texturesMutex_;
    std::vector<std::shared_ptr<kit::MTLTexture>> textures_;
    size_t texturesMade_ = 0;
    std::shared_ptr<kit::MTLBuffer> countBuffer_;
    std::atomic<double> lastStepGPUDuration_{0};
    void commitAndWait(kit::MTLCommandBuffer& commandBuffer);
    // Each encodes one step into `commandBuffer` (not committed); the result texture comes from
    // texture() above. False / nullptr when the step could not be encoded.
    bool encodeRender(kit::MTLCommandBuffer& commandBuffer, const kit::CIImage& image,
                      const std::shared_ptr<kit::MTLTexture>& texture);
    std::shared_ptr<kit::MTLTexture> encodeConvert(kit::MTLCommandBuffer& commandBuffer,
                                                   const std::shared_ptr<kit::MTLTexture>& source);
    std::shared_ptr<kit::MTLTexture> encodeAverage(kit::MTLCommandBuffer& commandBuffer,
                                                   const std::shared_ptr<kit::MTLTexture>& stack,
                                                   const std::shared_ptr<kit::MTLTexture>& frame, float count);
};

}  // namespace velmora
