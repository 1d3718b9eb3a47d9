#pragma once
#include <map>
#include <memory>

#include "kit/gpu/MTLTypes.h"

namespace kit {

class MTLBuffer;
class MTLCommandBuffer;
class MTLComputePipelineState;
class MTLTexture;

// Records kernel dispatches into a command buffer. Bindings persist across dispatches until
// changed, as on the platform. Texture i and buffer j map onto kernel arguments as described in
// MTLComputePipelineState.
class MTLComputeCommandEncoder {
public:
    explicit MTLComputeCommandEncoder(std::shared_ptr<MTLCommandBuffer> commandBuffer);

    void setComputePipelineState(std::shared_ptr<MTLComputePipelineState> state);
    void setTexture(std::shared_ptr<MTLTexture> texture, size_t index);
    void setBuffer(std::shared_ptr<MTLBuffer> buffer, size_t offset, size_t index);
    // Copies `length` bytes into a new small buffer bound at `index`.
    void setBytes(const void* bytes, size_t length, size_t index);

    // Runs threadgroups.width × height × depth groups of threadsPerThreadgroup threads each: the
    // global grid is their product, so a grid that does not fill a texture leaves the rest of it
    // untouched. An unbound texture or buffer the kernel needs makes the command buffer fail.
    void dispatchThreadgroups(MTLSize threadgroups, MTLSize threadsPerThreadgroup);
    void endEncoding();

private:
    std::shared_ptr<MTLCommandBuffer> commandBuffer_;
    std::shared_ptr<MTLComputePipelineState> pipeline_;
    std::map<size_t, std::shared_ptr<MTLTexture>> textures_;
    std::map<size_t, std::pair<std::shared_ptr<MTLBuffer>, size_t>> buffers_;
    bool ended_ = false;
};

}  // namespace kit
