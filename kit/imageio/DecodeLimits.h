#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kit {

// The limits every reader of outside data (photographs, RAW files, videos, stored thumbnails,
// metadata) checks before it allocates anything. A file's header can claim any size: a 69-byte
// PNG may claim a million pixels square. Sizes are checked against these limits first, and a
// file over a limit is refused with the reason `imageSizeRefusal` / `fileSizeRefusal` give instead
// of being decoded. (Small settings and record files have theirs in kit/foundation/Files.h.)
struct DecodeLimits {
    // Pixels of one decoded image (width x height). 100 megapixels is twice the largest phone
    // sensor and holds every RAW preview; the decoded RGBA buffer is then at most 400 MB.
    static constexpr int64_t maxPixels = 100'000'000;
    // Either side of one image, whatever the other: a 1 x 10^8 strip is no photograph.
    static constexpr int64_t maxSide = 65'535;
    // Bytes of one image file (JPEG, PNG, RAW) read into memory.
    static constexpr uint64_t maxImageFileBytes = 512ull << 20;
    // Bytes of one video or audio file. They are copied in chunks and never held in memory,
    // so this only bounds what one import may put on the disk.
    static constexpr uint64_t maxMovieFileBytes = 64ull << 30;
};

// Why an image of `width` x `height` may not be decoded, or none when it may.
inline std::optional<std::string> imageSizeRefusal(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        return "the image claims an empty size (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    if (width > DecodeLimits::maxSide || height > DecodeLimits::maxSide || width * height > DecodeLimits::maxPixels)
        return "the image claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, over the limit of " + std::to_string(DecodeLimits::maxPixels / 1'000'000) +
               " megapixels and " + std::to_string(DecodeLimits::maxSide) + " pixels a side";
    return std::nullopt;
}

// Why a file of `bytes` may not be read whole, or none when it may.
inline std::optional<std::string> fileSizeRefusal(uint64_t bytes, uint64_t limit) {
    if (bytes <= limit) return std::nullopt;
    return "the file holds " + std::to_string(bytes) + " bytes, over the limit of " + std::to_string(limit >> 20) + " MB";
}

}  // namespace kit
