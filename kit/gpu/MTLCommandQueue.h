#pragma once
#include <memory>

namespace kit {

class MTLCommandBuffer;
class MTLDevice;

// An in-order queue of command buffers on the device. Command buffers run in the order in which
// they are committed. Safe to use from several threads.
class MTLCommandQueue : public std::enable_shared_from_this<MTLCommandQueue> {
public:
    ~MTLCommandQueue();
    MTLCommandQueue(const MTLCommandQueue&) = delete;
    MTLCommandQueue& operator=(const MTLCommandQueue&) = delete;

    std::shared_ptr<MTLCommandBuffer> commandBuffer();
    std::shared_ptr<MTLDevice> device() const { return device_; }
    // Blocks until everything committed so far has completed.
    void waitUntilAllCompleted();

    void* clQueue() const { return queue_; }  // internal

private:
    friend class MTLDevice;
    MTLCommandQueue() = default;
    std::shared_ptr<MTLDevice> device_;
    void* queue_ = nullptr;
};

}  // namespace kit
