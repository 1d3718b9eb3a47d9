#pragma once
#include <string>

namespace kit {

inline constexpr const char* DeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

enum class DeviceOrientation : int {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

// Interface-orientation masks as the platform numbers them.
namespace InterfaceOrientationMask {
inline constexpr int portrait = 1 << 1;                // 2
inline constexpr int portraitUpsideDown = 1 << 2;      // 4
inline constexpr int landscapeRight = 1 << 3;          // 8
inline constexpr int landscapeLeft = 1 << 4;           // 16
inline constexpr int landscape = landscapeLeft | landscapeRight;
inline constexpr int allButUpsideDown = portrait | landscape;  // 26
inline constexpr int all = allButUpsideDown | portraitUpsideDown;
}  // namespace InterfaceOrientationMask

// The simulated phone: its orientation (turned by the window host's keys or by tests), model and
// system version, all from kit::SimulatedDevice.
class Device {
public:
    static Device& current();

    DeviceOrientation orientation() const;
    // Turns the device: updates the orientation and posts the orientation-change notification
    // (on the calling thread; the app calls it on the main thread).
    void setOrientation(DeviceOrientation orientation);
    void beginGeneratingDeviceOrientationNotifications() {}
    void endGeneratingDeviceOrientationNotifications() {}

    std::string model() const;
    std::string systemName() const { return "iOS"; }
    std::string systemVersion() const;
};

}  // namespace kit
