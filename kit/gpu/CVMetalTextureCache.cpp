#include "kit/gpu/CVMetalTextureCache.h"

#include <atomic>

#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/gpu/OpenCL.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

namespace {
std::atomic<int> failureScopes{0};
}

CVMetalTextureCache::FailureScope::FailureScope() { ++failureScopes; }
CVMetalTextureCache::FailureScope::~FailureScope() { --failureScopes; }

std::shared_ptr<CVMetalTextureCache> CVMetalTextureCache::create(std::shared_ptr<MTLDevice> device) {
    if (!device || failureScopes.load() > 0) return nullptr;
    auto cache = std::make_shared<CVMetalTextureCache>();
    cache->device_ = std::move(device);
    return cache;
}

std::shared_ptr<MTLTexture> CVMetalTextureCache::createTextureFromImage(const std::shared_ptr<PixelBuffer>& buffer,
                                                                        MTLPixelFormat format, size_t width,
                                                                        size_t height, size_t plane) {
    if (!buffer || plane >= static_cast<size_t>(buffer->planeCount())) return nullptr;
    const int p = static_cast<int>(plane);
    bool fits = false;
    switch (format) {
    case MTLPixelFormat::BGRA8Unorm:
    case MTLPixelFormat::RGBA8Unorm: fits = !buffer->isPlanar(); break;
    case MTLPixelFormat::R8Unorm: fits = buffer->isPlanar() && plane == 0; break;
    case MTLPixelFormat::RG8Unorm: fits = buffer->isPlanar() && plane == 1; break;
    default: break;
    }
    if (!fits || width == 0 || height == 0 || width > static_cast<size_t>(buffer->planeWidth(p)) ||
        height > static_cast<size_t>(buffer->planeHeight(p)))
        return nullptr;
    size_t bpp = bytesPerPixel(format);
    size_t rowBytes = buffer->bytesPerRow(p);
    if (rowBytes % bpp != 0) return nullptr;

    // The plane's memory, page-aligned within the buffer's allocation, wrapped in place.
    const AlignedBytes& storage = buffer->storage();
    size_t offset = buffer->planeOffset(p);
    size_t bytes = rowBytes * height;
    if (offset % AlignedBytes::alignment != 0 || offset + bytes > storage.size) return nullptr;
    auto memory = std::make_shared<DeviceMemory>();
    memory->host = storage.data.get() + offset;
    memory->bytes = bytes;
    memory->ownsHost = false;
    memory->mem = static_cast<cl_mem>(device_->wrapHostMemory(memory->host, bytes));
    if (!memory->mem) return nullptr;

    auto texture = std::shared_ptr<MTLTexture>(new MTLTexture());
    texture->device_ = device_;
    texture->width_ = width;
    texture->height_ = height;
    texture->bytesPerRow_ = rowBytes;
    texture->format_ = format;
    texture->storageMode_ = MTLStorageMode::Shared;
    texture->usage_ = MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite;
    texture->data_ = memory->host;
    texture->memory_ = std::move(memory);
    texture->owner_ = buffer;
    return texture;
}

}  // namespace kit
