#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace kit {

class MTLDevice;
class MTLFunction;

// A kernel ready to dispatch. Knows how many textures and buffers the kernel takes: texture i is
// kernel arguments 4i … 4i+3, buffer j is argument 4 * textureCount() + j.
class MTLComputePipelineState {
public:
    ~MTLComputePipelineState();
    MTLComputePipelineState(const MTLComputePipelineState&) = delete;
    MTLComputePipelineState& operator=(const MTLComputePipelineState&) = delete;

    const std::string& functionName() const { return name_; }
    size_t textureCount() const { return textures_; }
    size_t bufferCount() const { return buffers_; }
    size_t maxTotalThreadsPerThreadgroup() const { return maxThreads_; }

    // Internal: the cl_kernel and the lock that keeps setting its arguments and enqueueing it
    // atomic across threads.
    void* clKernel() const { return kernel_; }
    std::mutex& kernelMutex() const { return mutex_; }

private:
    friend class MTLDevice;
    MTLComputePipelineState() = default;
    std::string name_;
    std::shared_ptr<MTLFunction> function_;
    void* kernel_ = nullptr;
    size_t textures_ = 0, buffers_ = 0, maxThreads_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace kit
