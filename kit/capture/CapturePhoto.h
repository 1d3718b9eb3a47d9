#pragma once
#include "kit/capture/CapturePhotoSettings.h"
#include "kit/imageio/ImageProperties.h"

namespace kit {

// A processed still: its metadata (an image-properties dictionary with "Orientation", "{Exif}" and
// "{TIFF}") and its JPEG file (with that metadata embedded; empty when no frame was available).
class CapturePhoto {
public:
    CapturePhoto(ImageProperties metadata, Bytes fileData, double timestamp, CaptureResolvedPhotoSettings settings)
        : metadata_(std::move(metadata)), data_(std::move(fileData)), timestamp_(timestamp), settings_(settings) {}

    const ImageProperties& metadata() const { return metadata_; }
    const Bytes& fileDataRepresentation() const { return data_; }
    double timestamp() const { return timestamp_; }
    const CaptureResolvedPhotoSettings& resolvedSettings() const { return settings_; }

private:
    ImageProperties metadata_;
    Bytes data_;
    double timestamp_;
    CaptureResolvedPhotoSettings settings_;
};

}  // namespace kit
