#pragma once
#include "kit/imageio/ImageCoding.h"

namespace kit {

enum class RawDevelopSize {
    half,  // every 2 × 2 block of the sensor becomes one pixel: quick, for the screen
    full,  // the whole sensor resolution, demosaiced: for zooming in
};

// Develops camera RAW data (DNG, CR2, NEF, …) with LibRaw: white balance as shot, sRGB, 8 bits,
// the camera's orientation applied (the result is upright). Data that LibRaw cannot read, a
// sensor or picture over DecodeLimits (checked from the header, before anything is unpacked), or
// a failed development give an error naming the cause;
// never an exception or a crash. Safe to call from several threads at once.
DecodeResult developRAW(const Bytes& data, RawDevelopSize size);

// The size of the developed, upright picture at full size, read from the RAW header by LibRaw
// (orientation 1: developing applies the camera's orientation).
ImageInfo readRAWInfo(const Bytes& data);

}  // namespace kit
