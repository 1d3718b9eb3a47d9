#pragma once
#include <memory>
#include <string>

#include "kit/gpu/MTLTypes.h"

namespace kit {

class MTLBuffer;
class MTLCommandQueue;
class MTLComputePipelineState;
class MTLFunction;
class MTLLibrary;
class MTLTexture;
struct DeviceMemory;

// The compute device: the first OpenCL device of the machine (PoCL's CPU device on this system).
// One device object exists per process; every caller of MTLCreateSystemDefaultDevice() shares it,
// so textures made through one owner can be used by any other.
class MTLDevice : public std::enable_shared_from_this<MTLDevice> {
public:
    ~MTLDevice();
    MTLDevice(const MTLDevice&) = delete;
    MTLDevice& operator=(const MTLDevice&) = delete;

    std::string name() const;

    // The app's kernel library: every "*.cl" file in the "kernels" folder of the main bundle's
    // resources, compiled together. nullptr when the folder holds no kernel source or the source
    // does not compile (the compiler's log is then in lastLibraryError()).
    std::shared_ptr<MTLLibrary> newDefaultLibrary();
    // A library compiled from OpenCL C source; nullptr with `error` set when it does not compile.
    // Compiled programs are kept per source text, so asking again costs nothing.
    std::shared_ptr<MTLLibrary> newLibraryWithSource(const std::string& source, std::string* error = nullptr);
    std::string lastLibraryError() const;
    // How many distinct kernel programs this device has compiled so far (each new source text is
    // compiled once, then reused).
    size_t compiledProgramCount() const;

    // A pipeline for a kernel function. nullptr with `error` set when the kernel cannot be used:
    // its arguments must be textures (four arguments each, see MTLTexture) followed by buffers
    // (one pointer each).
    std::shared_ptr<MTLComputePipelineState> newComputePipelineStateWithFunction(
        const std::shared_ptr<MTLFunction>& function, std::string* error = nullptr);

    std::shared_ptr<MTLCommandQueue> newCommandQueue();

    // nullptr when the size is zero or the memory cannot be had.
    std::shared_ptr<MTLTexture> newTextureWithDescriptor(const MTLTextureDescriptor& descriptor);
    std::shared_ptr<MTLBuffer> newBufferWithLength(size_t length, MTLResourceOptions options = {});
    std::shared_ptr<MTLBuffer> newBufferWithBytes(const void* bytes, size_t length, MTLResourceOptions options = {});

    // Largest texture side the device accepts (a larger descriptor yields nullptr).
    static constexpr size_t maxTextureSide = 16384;

    // Internal to kit: the OpenCL context and device, and wrapping `bytes` bytes of page-aligned
    // host memory as device memory without copying (a cl_mem, nullptr on failure).
    void* clContext() const;
    void* clDevice() const;
    void* wrapHostMemory(void* host, size_t bytes);

private:
    friend std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();
    friend struct DeviceMemory;
    struct Impl;
    MTLDevice();
    std::shared_ptr<DeviceMemory> allocate(size_t bytes);
    std::unique_ptr<Impl> impl_;
};

// The system default device, or nullptr when the machine has no usable compute device.
std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();

// For tests: while alive, MTLCreateSystemDefaultDevice() returns nullptr, as on a machine without
// a compute device.
class NoDefaultDeviceScope {
public:
    NoDefaultDeviceScope();
    ~NoDefaultDeviceScope();
    NoDefaultDeviceScope(const NoDefaultDeviceScope&) = delete;
    NoDefaultDeviceScope& operator=(const NoDefaultDeviceScope&) = delete;
};

}  // namespace kit
