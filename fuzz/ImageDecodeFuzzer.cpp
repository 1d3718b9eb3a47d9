// libFuzzer entry point: every image reader of outside data on one input. A file from outside
// may claim any size and hold anything after its header; none of these may crash, read out of
// bounds, or allocate past the decode limits.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::Bytes bytes = fuzzInput(data, size);
    kit::ImageInfo info = kit::readImageInfo(bytes);
    // A small decode (thumbnails) and a full one (the image at its size).
    kit::DecodeResult small = kit::decodeImage(bytes, 64, 64);
    if (info.ok()) kit::decodeImage(bytes);
    if (small.ok()) kit::orientedBitmap(small.bitmap, info.orientation);
    (void)kit::looksLikeMovie(data, size);
    (void)kit::looksLikeAudio(data, size);
    return 0;
}
