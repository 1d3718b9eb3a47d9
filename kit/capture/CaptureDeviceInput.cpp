/*
 * Creates a camera input only after checking that a device was given and that camera access is
 * authorised at this moment; each failure returns null with a reason.
 */
#include "kit/capture/CaptureDeviceInput.h"

namespace kit {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::make(const std::shared_ptr<CaptureDevice>& device,
                                                             std::string* error) {
    auto fail = [&](const char* reason) -> std::shared_ptr<CaptureDeviceInput> {
        if (error) *error = reason;
        return nullptr;
    };
    // A missing device is reported before authorisation is looked at.
    if (!device) return fail("No capture device");
    if (CaptureDevice::authorizationStatus(MediaType::video) != AuthorizationStatus::authorized)
        return fail("The app is not authorised to use the camera");
    return std::make_shared<CaptureDeviceInput>(device);
}

}  // namespace kit
