#pragma once
#include <string>

#include "kit/imageio/ImageProperties.h"

namespace kit {

// EXIF, TIFF and GPS metadata in JPEG files, through exiv2.
//
// Writing maps each known property to its EXIF tag with the tag's own type: rationals for
// exposure time, f-number, GPS degrees (degrees, minutes, seconds), altitude and accuracy; text
// for references and date stamps; a byte for the altitude reference; shorts for orientation and
// ISO. Properties without an EXIF form are not written. Reading maps the tags back into the same
// dictionary shape (GPS degrees as one double, the time stamp as "HH:mm:ss").

// Call once at process start, before any thread uses the functions below (exiv2's XMP parser
// keeps global state that is not safe to set up from two threads). Later calls do nothing.
void initializeImageMetadata();

struct MetadataResult {
    Bytes data;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Returns `jpeg` with its EXIF segment replaced by one built from `properties` (an empty
// dictionary removes nothing and returns the JPEG unchanged).
MetadataResult writeImageProperties(const Bytes& jpeg, const ImageProperties& properties);

// The properties of an encoded image (JPEG or any format exiv2 reads: PNG, TIFF, DNG and other
// RAW files). PixelWidth/PixelHeight are included when the format tells them. On failure returns
// a null dictionary and sets `error`.
ImageProperties readImageProperties(const Bytes& data, std::string* error = nullptr);

}  // namespace kit
