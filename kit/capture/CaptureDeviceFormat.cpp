/*
 * Builds immutable camera formats and renders one as a log line; the media type is the description
 * struct's default, video.
 */
#include "kit/capture/CaptureDeviceFormat.h"

#include <algorithm>
#include <cstdio>

namespace kit {

CaptureDeviceFormat::CaptureDeviceFormat(FourCharCode mediaSubType, CaptureDimensions dimensions,
                                         std::vector<CaptureColorSpace> colorSpaces, double maxFrameRate,
                                         double videoFieldOfView)
    : colorSpaces_(std::move(colorSpaces)), maxFrameRate_(maxFrameRate), fieldOfView_(videoFieldOfView) {
    description_.mediaSubType = mediaSubType;
    description_.dimensions = dimensions;
}

bool CaptureDeviceFormat::supportsColorSpace(CaptureColorSpace space) const {
    return std::find(colorSpaces_.begin(), colorSpaces_.end(), space) != colorSpaces_.end();
}

std::string CaptureDeviceFormat::description() const {
    // Indexed by the colour space's integer value, so this order must follow the enum's
    // declaration order.
    static const char* names[] = {"sRGB", "P3_D65", "HLG_BT2020", "AppleLog"};
    char head[160];
    // %g drops trailing zeros, so 30 prints as "1-30 fps" and 29.97 as "1-29.97"; a longer head is
    // cut to 159 characters.
    std::snprintf(head, sizeof head, "<CaptureDeviceFormat: 'vide'/'%s' %dx%d, { 1-%g fps}, fov:%.3f, supports color spaces:",
                  fourCharCodeString(mediaSubType()).c_str(), dimensions().width, dimensions().height, maxFrameRate_,
                  fieldOfView_);
    std::string s = head;
    for (auto c : colorSpaces_) s += std::string(" ") + names[static_cast<int>(c)];
    return s + ">";
}

}  // namespace kit
