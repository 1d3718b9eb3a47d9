/*
 * Filters the process-wide camera list by requested type, position and media type, ordering
 * matches type by type, then back before front, then in allDevices() order.
 */
#include "kit/capture/CaptureDeviceDiscoverySession.h"

namespace kit {

std::shared_ptr<CaptureDeviceDiscoverySession> CaptureDeviceDiscoverySession::make(std::vector<CaptureDeviceType> deviceTypes,
                                                                                    MediaType mediaType,
                                                                                    CaptureDevicePosition position) {
    return std::make_shared<CaptureDeviceDiscoverySession>(std::move(deviceTypes), mediaType, position);
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDeviceDiscoverySession::devices() const {
    const auto all = CaptureDevice::allDevices();
    std::vector<std::shared_ptr<CaptureDevice>> found;
    for (const auto& type : types_) {
        // A type repeated in the request lists its cameras again; an unspecified position lets
        // both back and front cameras through.
        for (auto pos : {CaptureDevicePosition::back, CaptureDevicePosition::front}) {
            if (position_ != CaptureDevicePosition::unspecified && position_ != pos) continue;
            // hasMediaType is true only for video, so any other media type yields an empty list.
            for (const auto& d : all)
                if (d->deviceType() == type && d->position() == pos && d->hasMediaType(mediaType_)) found.push_back(d);
        }
    }
    return found;
}

}  // namespace kit
