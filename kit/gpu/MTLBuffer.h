#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kit {

class MTLDevice;
struct DeviceMemory;

// A block of memory shared by host and compute device. Kernels receive a buffer as one argument
// (a global or constant pointer).
class MTLBuffer {
public:
    ~MTLBuffer();
    MTLBuffer(const MTLBuffer&) = delete;
    MTLBuffer& operator=(const MTLBuffer&) = delete;

    void* contents() { return data_; }
    const void* contents() const { return data_; }
    size_t length() const { return length_; }

    // Internal: the device-side handle (a cl_mem).
    void* deviceHandle() const;

private:
    friend class MTLDevice;
    MTLBuffer() = default;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
    std::shared_ptr<DeviceMemory> memory_;
};

}  // namespace kit
