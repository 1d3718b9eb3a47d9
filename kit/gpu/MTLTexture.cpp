#include "kit/gpu/MTLTexture.h"

#include <algorithm>
#include <cstring>

#include "kit/gpu/MTLBuffer.h"
#include "kit/gpu/OpenCL.h"

namespace kit {

MTLTexture::~MTLTexture() = default;

void* MTLTexture::deviceHandle() const { return memory_ ? memory_->mem : nullptr; }

namespace {
// Clips `region` to a width × height texture; false when nothing is left.
bool clip(MTLRegion& r, size_t width, size_t height) {
    if (r.origin.x >= width || r.origin.y >= height) return false;
    r.size.width = std::min(r.size.width, width - r.origin.x);
    r.size.height = std::min(r.size.height, height - r.origin.y);
    return r.size.width > 0 && r.size.height > 0;
}
}  // namespace

void MTLTexture::getBytes(void* bytes, size_t bytesPerRow, MTLRegion region) const {
    if (!clip(region, width_, height_)) return;
    size_t bpp = bytesPerPixel(format_);
    auto* out = static_cast<uint8_t*>(bytes);
    for (size_t y = 0; y < region.size.height; ++y)
        std::memcpy(out + y * bytesPerRow, data_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp,
                    region.size.width * bpp);
}

void MTLTexture::replaceRegion(MTLRegion region, const void* bytes, size_t bytesPerRow) {
    if (!clip(region, width_, height_)) return;
    size_t bpp = bytesPerPixel(format_);
    auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t y = 0; y < region.size.height; ++y)
        std::memcpy(data_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp, in + y * bytesPerRow,
                    region.size.width * bpp);
}

MTLBuffer::~MTLBuffer() = default;

void* MTLBuffer::deviceHandle() const { return memory_ ? memory_->mem : nullptr; }

}  // namespace kit
