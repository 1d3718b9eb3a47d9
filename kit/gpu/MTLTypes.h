#pragma once
#include <cstddef>
#include <cstdint>

namespace kit {

// Pixel formats of textures, numbered as the platform numbers them.
enum class MTLPixelFormat : unsigned {
    Invalid = 0,
    R8Unorm = 10,       // one 8-bit channel (the luma plane of a bi-planar YUV buffer)
    RG8Unorm = 30,      // two 8-bit channels (the interleaved CbCr plane)
    RGBA8Unorm = 70,
    BGRA8Unorm = 80,
    RGBA32Float = 125,
};

// Bytes of one pixel of `format` (0 for Invalid).
size_t bytesPerPixel(MTLPixelFormat format);

// Where texture memory lives. Every mode is host memory shared with the compute device here; the
// mode is kept so that code written against it reads as intended.
enum class MTLStorageMode : unsigned { Shared = 0, Managed = 1, Private = 2, Memoryless = 3 };

// How a texture may be used (bit mask).
enum MTLTextureUsage : unsigned {
    MTLTextureUsageUnknown = 0,
    MTLTextureUsageShaderRead = 1,
    MTLTextureUsageShaderWrite = 2,
    MTLTextureUsageRenderTarget = 4,
};

enum class MTLResourceOptions : unsigned { StorageModeShared = 0 };

struct MTLSize {
    size_t width = 1, height = 1, depth = 1;
};

struct MTLOrigin {
    size_t x = 0, y = 0, z = 0;
};

// A rectangle of texels; row 0 is the top row of the texture's memory.
struct MTLRegion {
    MTLOrigin origin;
    MTLSize size;
    static MTLRegion make2D(size_t x, size_t y, size_t width, size_t height) {
        return {{x, y, 0}, {width, height, 1}};
    }
};

struct MTLClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// Describes a two-dimensional texture to create.
struct MTLTextureDescriptor {
    MTLPixelFormat pixelFormat = MTLPixelFormat::RGBA8Unorm;
    size_t width = 1;
    size_t height = 1;
    MTLStorageMode storageMode = MTLStorageMode::Shared;
    unsigned usage = MTLTextureUsageShaderRead;

    static MTLTextureDescriptor texture2DDescriptor(MTLPixelFormat format, size_t width, size_t height,
                                                    bool mipmapped = false) {
        (void)mipmapped;  // mipmaps are not supported; the flag is accepted and ignored
        MTLTextureDescriptor d;
        d.pixelFormat = format;
        d.width = width;
        d.height = height;
        return d;
    }
};

}  // namespace kit
