#pragma once
#include <cstdint>

#include "kit/capture/CaptureTypes.h"

namespace kit {

enum class VideoCodecType { jpeg };
enum class PhotoQualityPrioritization { speed = 1, balanced = 2, quality = 3 };

// What one still is taken with. Every settings object has its own id.
struct CapturePhotoSettings {
    VideoCodecType codec = VideoCodecType::jpeg;
    PhotoQualityPrioritization photoQualityPrioritization = PhotoQualityPrioritization::balanced;
    int64_t uniqueID = 0;

    static CapturePhotoSettings photoSettingsWithFormat(VideoCodecType codec);
};

// The settings as the output applied them.
struct CaptureResolvedPhotoSettings {
    int64_t uniqueID = 0;
    CaptureDimensions photoDimensions;
};

}  // namespace kit
