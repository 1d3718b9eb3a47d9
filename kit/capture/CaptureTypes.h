#pragma once
#include <cstdint>
#include <string>

namespace kit {

// Media kinds a capture device or connection carries. The cameras are the only devices.
enum class MediaType { video };

// Where a camera sits on the device.
enum class CaptureDevicePosition { unspecified = 0, back = 1, front = 2 };

// The kind of a built-in camera, identified by its text; two types are equal when their
// identifiers are.
struct CaptureDeviceType {
    std::string identifier;

    static CaptureDeviceType builtInWideAngleCamera() { return {"builtInWideAngleCamera"}; }
    static CaptureDeviceType builtInUltraWideCamera() { return {"builtInUltraWideCamera"}; }
    static CaptureDeviceType builtInTelephotoCamera() { return {"builtInTelephotoCamera"}; }

    bool operator==(const CaptureDeviceType&) const = default;
};

enum class CaptureFocusMode { locked = 0, autoFocus = 1, continuousAutoFocus = 2 };

// How a connection turns the camera's frames, numbered as the platform numbers them. The sensor
// delivers landscapeRight natively; portrait turns frames a quarter clockwise, landscapeLeft half a
// turn and portraitUpsideDown a quarter anticlockwise.
enum class CaptureVideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

// Quarter turns clockwise from the sensor's frame to a frame delivered in `orientation`.
inline int quarterTurns(CaptureVideoOrientation orientation) {
    switch (orientation) {
        case CaptureVideoOrientation::portrait: return 1;
        case CaptureVideoOrientation::landscapeLeft: return 2;
        case CaptureVideoOrientation::portraitUpsideDown: return 3;
        case CaptureVideoOrientation::landscapeRight: return 0;
    }
    return 0;
}

enum class CaptureColorSpace { sRGB = 0, P3_D65 = 1, HLG_BT2020 = 2, appleLog = 3 };

// Camera access as the system reports it.
enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// Four-character codes of media subtypes, read as big-endian text: '420f' is 0x34323066.
using FourCharCode = uint32_t;
constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(uint8_t(code[0])) << 24) | (FourCharCode(uint8_t(code[1])) << 16) |
           (FourCharCode(uint8_t(code[2])) << 8) | FourCharCode(uint8_t(code[3]));
}
inline std::string fourCharCodeString(FourCharCode code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return s;
}

// Media subtypes of camera formats: 8-bit bi-planar 4:2:0 in full range ('420f') and video range
// ('420v'), 10-bit bi-planar 4:2:0 video range ('x420'), and 32-bit BGRA ('BGRA').
inline constexpr FourCharCode kPixelFormat420YpCbCr8BiPlanarFullRange = fourCharCode("420f");
inline constexpr FourCharCode kPixelFormat420YpCbCr8BiPlanarVideoRange = fourCharCode("420v");
inline constexpr FourCharCode kPixelFormat420YpCbCr10BiPlanarVideoRange = fourCharCode("x420");
inline constexpr FourCharCode kPixelFormat32BGRA = fourCharCode("BGRA");

struct CaptureDimensions {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CaptureDimensions&) const = default;
};

}  // namespace kit
