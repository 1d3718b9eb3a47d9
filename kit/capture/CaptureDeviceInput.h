#pragma once
#include <memory>
#include <string>

#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureInput.h"

namespace kit {

// A camera as a session's input.
class CaptureDeviceInput : public CaptureInput {
public:
    // Fails (none, with the reason in `error`) when camera access is not authorised or there is no
    // device.
    static std::shared_ptr<CaptureDeviceInput> make(const std::shared_ptr<CaptureDevice>& device,
                                                    std::string* error = nullptr);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace kit
