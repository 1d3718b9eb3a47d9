#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/capture/CaptureTypes.h"

namespace kit {

// What a format's description tells: the pixel layout (media subtype) and the frame size in the
// sensor's own orientation (landscape).
struct CaptureFormatDescription {
    MediaType mediaType = MediaType::video;
    FourCharCode mediaSubType = kPixelFormat420YpCbCr8BiPlanarVideoRange;
    CaptureDimensions dimensions;
};

// One way a camera can run: pixel layout, frame size, frame rate and the colour spaces it can
// deliver in. Immutable; a device lists its formats in a fixed order.
class CaptureDeviceFormat {
public:
    CaptureDeviceFormat(FourCharCode mediaSubType, CaptureDimensions dimensions,
                        std::vector<CaptureColorSpace> colorSpaces, double maxFrameRate, double videoFieldOfView);

    const CaptureFormatDescription& formatDescription() const { return description_; }
    MediaType mediaType() const { return description_.mediaType; }
    FourCharCode mediaSubType() const { return description_.mediaSubType; }
    CaptureDimensions dimensions() const { return description_.dimensions; }
    const std::vector<CaptureColorSpace>& supportedColorSpaces() const { return colorSpaces_; }
    bool supportsColorSpace(CaptureColorSpace space) const;
    double minFrameRate() const { return 1.0; }
    double maxFrameRate() const { return maxFrameRate_; }
    // Horizontal field of view in degrees, along the sensor's long side.
    double videoFieldOfView() const { return fieldOfView_; }

    // One line for logs, e.g. "<CaptureDeviceFormat: 'vide'/'420f' 1920x1080, { 1-30 fps}, fov:69.4,
    // supports color spaces: sRGB P3_D65>".
    std::string description() const;

private:
    CaptureFormatDescription description_;
    std::vector<CaptureColorSpace> colorSpaces_;
    double maxFrameRate_;
    double fieldOfView_;
};

}  // namespace kit
