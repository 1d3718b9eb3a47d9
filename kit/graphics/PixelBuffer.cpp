/*
 * Allocates page-aligned pixel memory and recycles buffers through a pool. create lays out one
 * allocation per buffer, padding each plane's rows to 64 bytes and starting the chroma plane on a
 * 4096-byte boundary. PixelBufferPool hands out handles that return their buffers to a
 * mutex-guarded free list shared with the pool, which also counts how many are out.
 */
#include "kit/graphics/PixelBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kit {

AlignedBytes AlignedBytes::allocate(size_t size) {
    // Rounded up to whole alignment units, as aligned_alloc requires: 5000 bytes become 8192, and
    // 0 becomes one unit.
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded == 0) rounded = alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (!p) throw std::bad_alloc();
    AlignedBytes b;
    // The deleter frees with std::free to match aligned_alloc.
    b.data = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
    b.size = rounded;
    return b;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0) return nullptr;
    auto pb = std::shared_ptr<PixelBuffer>(new PixelBuffer());
    pb->width_ = width;
    pb->height_ = height;
    pb->format_ = format;
    auto align64 = [](size_t v) { return (v + 63) / 64 * 64; };
    if (format == PixelFormat::BGRA8) {
        // A width of 100 gives 400 bytes, padded to 448 per row.
        size_t bpr = align64(static_cast<size_t>(width) * 4);
        pb->storage_ = AlignedBytes::allocate(bpr * static_cast<size_t>(height));
        pb->planes_[0] = {pb->storage_.data.get(), bpr};
    } else {
        size_t bpr0 = align64(static_cast<size_t>(width));
        // Chroma rows hold (width + 1) / 2 CbCr pairs of two bytes each.
        size_t bpr1 = align64(static_cast<size_t>((width + 1) / 2) * 2);
        // The luma size rounds up to 4096 so that plane 1 starts page-aligned: 1920 × 1080 gives
        // 2073600 bytes, rounded to 2076672.
        size_t size0 = (bpr0 * static_cast<size_t>(height) + 4095) / 4096 * 4096;
        size_t size1 = bpr1 * static_cast<size_t>((height + 1) / 2);
        pb->storage_ = AlignedBytes::allocate(size0 + size1);
        pb->planes_[0] = {pb->storage_.data.get(), bpr0};
        pb->planes_[1] = {pb->storage_.data.get() + size0, bpr1};
    }
    return pb;
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, size_t maxBuffers)
    : width_(width), height_(height), format_(format), max_(maxBuffers), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::makeBuffer() {
    std::shared_ptr<PixelBuffer> raw;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->free.empty()) {
            raw = std::move(shared_->free.back());
            shared_->free.pop_back();
        } else if (shared_->live < max_) {
            raw = PixelBuffer::create(width_, height_, format_);
            if (!raw) return nullptr;
        } else {
            return nullptr;
        }
        ++shared_->live;
    }
    // Hand out an aliasing handle; when it dies the buffer goes back to the free list.
    std::weak_ptr<Shared> weak = shared_;
    // The owning pointer lives on the heap, captured by the deleter, so the returned handle can
    // alias it and still hand ownership back to the free list on release.
    auto keep = std::make_shared<std::shared_ptr<PixelBuffer>>(raw);
    return std::shared_ptr<PixelBuffer>(raw.get(), [weak, keep](PixelBuffer*) {
        // If the pool's shared state is gone, nothing is returned, and the buffer is freed when
        // the deleter and its captured owner are destroyed.
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            --s->live;
            s->free.push_back(std::move(*keep));
        }
    });
}

size_t PixelBufferPool::inUse() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

}  // namespace kit
