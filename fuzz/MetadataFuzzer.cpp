// libFuzzer entry point: the metadata reader (EXIF, TIFF and GPS through exiv2) on any input,
// and the writer on what the reader made of it when the input is a JPEG.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::Bytes bytes = fuzzInput(data, size);
    std::string error;
    kit::ImageProperties properties = kit::readImageProperties(bytes, &error);
    if (properties.is_object() && kit::sniffImageFormat(data, size) == kit::ImageFormat::jpeg)
        kit::writeImageProperties(bytes, properties);
    return 0;
}
