#pragma once
#include <cstdint>
#include <memory>

#include "kit/gpu/MTLTypes.h"

namespace kit {

class MTLDevice;
struct DeviceMemory;

// A two-dimensional texture. Its texels live in page-aligned host memory that the compute device
// uses in place (no copies): row r starts at contents() + r * bytesPerRow(), row 0 being the top
// row of the picture. The contents of a new texture are undefined (memory may be recycled).
//
// Kernels receive a texture as four consecutive arguments:
//     global T* data, int width, int height, int rowPitch
// where rowPitch counts pixels (T being the pixel type: uchar4 for RGBA8/BGRA8 — bytes in memory
// order, so a BGRA8Unorm texture reads as (b, g, r, a) —, float4 for RGBA32Float, uchar for
// R8Unorm, uchar2 for RG8Unorm). bytesPerRow() is always a whole number of pixels.
class MTLTexture {
public:
    ~MTLTexture();
    MTLTexture(const MTLTexture&) = delete;
    MTLTexture& operator=(const MTLTexture&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    MTLPixelFormat pixelFormat() const { return format_; }
    MTLStorageMode storageMode() const { return storageMode_; }
    unsigned usage() const { return usage_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    size_t rowPitchInPixels() const { return bytesPerRow_ / bytesPerPixel(format_); }
    std::shared_ptr<MTLDevice> device() const { return device_.lock(); }

    // The texels in host memory. Only read or write them when no command buffer that uses the
    // texture is running (after waitUntilCompleted).
    uint8_t* contents() { return data_; }
    const uint8_t* contents() const { return data_; }

    // Copies texels of `region` into `bytes` (rows `bytesPerRow` apart) / from `bytes` into the
    // texture. Regions outside the texture are clipped.
    void getBytes(void* bytes, size_t bytesPerRow, MTLRegion region) const;
    void replaceRegion(MTLRegion region, const void* bytes, size_t bytesPerRow);

    // Internal: the device-side handle of the texture's memory (a cl_mem).
    void* deviceHandle() const;

private:
    friend class MTLDevice;
    friend class CVMetalTextureCache;
    MTLTexture() = default;
    std::weak_ptr<MTLDevice> device_;
    size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
    MTLPixelFormat format_ = MTLPixelFormat::Invalid;
    MTLStorageMode storageMode_ = MTLStorageMode::Shared;
    unsigned usage_ = 0;
    uint8_t* data_ = nullptr;
    std::shared_ptr<DeviceMemory> memory_;  // host block + device handle; recycled when released
    std::shared_ptr<const void> owner_;     // keeps wrapped memory (a pixel buffer) alive
};

}  // namespace kit
