#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

// Pixel formats of camera and render buffers, with their four-character codes.
enum class PixelFormat : uint32_t {
    BGRA8 = 0x42475241,               // 'BGRA'
    YUV420BiPlanarFullRange = 0x34323066,   // '420f'
    YUV420BiPlanarVideoRange = 0x34323076,  // '420v'
};

// Host memory aligned for zero-copy sharing with the compute device (4096 bytes).
struct AlignedBytes {
    static constexpr size_t alignment = 4096;
    std::shared_ptr<uint8_t> data;
    size_t size = 0;
    static AlignedBytes allocate(size_t size);
};

// An image in memory, as a camera delivers it: BGRA8 interleaved, or bi-planar 4:2:0 YUV (plane 0
// luma, plane 1 interleaved CbCr at half width and height). Rows may be padded: use bytesPerRow.
class PixelBuffer {
public:
    static std::shared_ptr<PixelBuffer> create(int width, int height, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    bool isPlanar() const { return format_ != PixelFormat::BGRA8; }
    int planeCount() const { return isPlanar() ? 2 : 1; }
    int planeWidth(int plane) const { return plane == 0 ? width_ : (width_ + 1) / 2; }
    int planeHeight(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
    size_t bytesPerRow(int plane = 0) const { return planes_[plane].bytesPerRow; }
    uint8_t* baseAddress(int plane = 0) { return planes_[plane].base; }
    const uint8_t* baseAddress(int plane = 0) const { return planes_[plane].base; }
    // The whole allocation (both planes), for wrapping as device memory without a copy.
    const AlignedBytes& storage() const { return storage_; }
    size_t planeOffset(int plane) const { return static_cast<size_t>(planes_[plane].base - storage_.data.get()); }

private:
    struct Plane {
        uint8_t* base = nullptr;
        size_t bytesPerRow = 0;
    };
    PixelBuffer() = default;
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::BGRA8;
    AlignedBytes storage_;
    Plane planes_[2];
};

// Recycles pixel buffers of one size and format: a buffer returns to the pool when its last user
// lets go of it.
class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, PixelFormat format, size_t maxBuffers = 8);
    // A free buffer, or a new one; none once maxBuffers are in use (the caller drops the frame).
    std::shared_ptr<PixelBuffer> makeBuffer();
    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    size_t inUse() const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::shared_ptr<PixelBuffer>> free;
        size_t live = 0;
    };
    int width_, height_;
    PixelFormat format_;
    size_t max_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kit
