#pragma once
// What every harness does first: set up the metadata library once (before any reader runs) and
// take the fuzzer's bytes as an image file's contents.
#include <cstddef>
#include <cstdint>

#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageProperties.h"

inline kit::Bytes fuzzInput(const uint8_t* data, size_t size) {
    static const bool initialized = [] {
        kit::initializeImageMetadata();
        return true;
    }();
    (void)initialized;
    return kit::Bytes(data, data + size);
}
