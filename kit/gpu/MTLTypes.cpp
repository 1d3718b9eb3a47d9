#include "kit/gpu/MTLTypes.h"

namespace kit {

size_t bytesPerPixel(MTLPixelFormat format) {
    switch (format) {
    case MTLPixelFormat::R8Unorm: return 1;
    case MTLPixelFormat::RG8Unorm: return 2;
    case MTLPixelFormat::RGBA8Unorm:
    case MTLPixelFormat::BGRA8Unorm: return 4;
    case MTLPixelFormat::RGBA32Float: return 16;
    case MTLPixelFormat::Invalid: break;
    }
    return 0;
}

}  // namespace kit
