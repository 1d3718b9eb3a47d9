#pragma once
#include <array>
#include <string>

#include "kit/capture/CaptureTypes.h"

namespace velmora {

// The back cameras, in the order the camera button steps through them.
enum class ActiveBackCamera { wideAngle, ultraWideAngle, telefoto };

inline constexpr std::array<ActiveBackCamera, 3> allActiveBackCameras = {
    ActiveBackCamera::wideAngle, ActiveBackCamera::ultraWideAngle, ActiveBackCamera::telefoto};

// The cyclic successor: wide angle → ultra wide → telephoto → wide angle.
inline ActiveBackCamera next(ActiveBackCamera camera) {
    switch (camera) {
        case ActiveBackCamera::wideAngle: return ActiveBackCamera::ultraWideAngle;
        case ActiveBackCamera::ultraWideAngle: return ActiveBackCamera::telefoto;
        case ActiveBackCamera::telefoto: return ActiveBackCamera::wideAngle;
    }
    return ActiveBackCamera::wideAngle;
}

// The camera button's image for each camera.
inline std::string cameraIconName(ActiveBackCamera camera) {
    switch (camera) {
        case ActiveBackCamera::wideAngle: return "camera_wide";
        case ActiveBackCamera::ultraWideAngle: return "camera_ultra";
        case ActiveBackCamera::telefoto: return "camera_tele";
    }
    return "camera_wide";
}

inline kit::CaptureDeviceType deviceType(ActiveBackCamera camera) {
    switch (camera) {
        case ActiveBackCamera::wideAngle: return kit::CaptureDeviceType::builtInWideAngleCamera();
        case ActiveBackCamera::ultraWideAngle: return kit::CaptureDeviceType::builtInUltraWideCamera();
        case ActiveBackCamera::telefoto: return kit::CaptureDeviceType::builtInTelephotoCamera();
    }
    return kit::CaptureDeviceType::builtInWideAngleCamera();
}

}  // namespace velmora
