#pragma once
#include <memory>
#include <vector>

#include "kit/capture/CaptureDevice.h"

namespace kit {

// The cameras of given types at a position. devices() lists them in the order of the requested
// types (then back before front), as they exist when asked.
class CaptureDeviceDiscoverySession {
public:
    static std::shared_ptr<CaptureDeviceDiscoverySession> make(std::vector<CaptureDeviceType> deviceTypes,
                                                               MediaType mediaType, CaptureDevicePosition position);

    std::vector<std::shared_ptr<CaptureDevice>> devices() const;

    CaptureDeviceDiscoverySession(std::vector<CaptureDeviceType> deviceTypes, MediaType mediaType,
                                  CaptureDevicePosition position)
        : types_(std::move(deviceTypes)), mediaType_(mediaType), position_(position) {}

private:
    std::vector<CaptureDeviceType> types_;
    MediaType mediaType_;
    CaptureDevicePosition position_;
};

}  // namespace kit
