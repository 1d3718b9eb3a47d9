#pragma once
#include <memory>

#include "kit/gpu/MTLTypes.h"

namespace kit {

class MTLDevice;
class MTLTexture;
class PixelBuffer;

// Wraps the planes of pixel buffers as textures without copying: the texture's texels are the
// pixel buffer's memory, and the texture keeps the buffer alive.
class CVMetalTextureCache {
public:
    // nullptr when there is no device.
    static std::shared_ptr<CVMetalTextureCache> create(std::shared_ptr<MTLDevice> device);

    // A texture over plane `plane` of `buffer` of the given size and format. nullptr when the size
    // or format does not fit the plane (BGRA8Unorm or RGBA8Unorm over a BGRA buffer, R8Unorm over
    // a luma plane, RG8Unorm over a CbCr plane).
    std::shared_ptr<MTLTexture> createTextureFromImage(const std::shared_ptr<PixelBuffer>& buffer,
                                                       MTLPixelFormat format, size_t width, size_t height,
                                                       size_t plane);
    std::shared_ptr<MTLDevice> device() const { return device_; }

    // For tests: while alive, create() fails as on a broken platform.
    class FailureScope {
    public:
        FailureScope();
        ~FailureScope();
        FailureScope(const FailureScope&) = delete;
        FailureScope& operator=(const FailureScope&) = delete;
    };

private:
    std::shared_ptr<MTLDevice> device_;
};

}  // namespace kit
