#pragma once
#include "kit/imageio/ImageCoding.h"

namespace kit {

// Largest RAW sensor this system develops, in pixels (a 100-megapixel sensor). A file whose
// header claims more is refused before anything is allocated for it.
inline constexpr long long kMaximumRawPixels = 100'000'000LL;

enum class RawDevelopSize {
    half,  // every 2 × 2 block of the sensor becomes one pixel: quick, for the screen
    full,  // the whole sensor resolution, demosaiced: for zooming in
};

// Develops camera RAW data (DNG, CR2, NEF, …) with LibRaw: white balance as shot, sRGB, 8 bits,
// the camera's orientation applied (the result is upright). Data that LibRaw cannot read, a
// sensor larger than kMaximumRawPixels, or a failed development give an error naming the cause;
// never an exception or a crash. Safe to call from several threads at once.
DecodeResult developRAW(const Bytes& data, RawDevelopSize size);

// The size of the developed, upright picture at full size, read from the RAW header by LibRaw
// (orientation 1: developing applies the camera's orientation).
ImageInfo readRAWInfo(const Bytes& data);

}  // namespace kit
