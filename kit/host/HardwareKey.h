#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// The phone's hardware a desktop key stands for: the two volume buttons (which the camera uses as
// its shutter), the device's orientation, and leaving the app.
enum class HardwareKey { volumeUp, volumeDown, escape, portrait, landscapeLeft, landscapeRight, upsideDown, faceUp };

// The key's name in an input script: up, down, escape, p, l, r, u, f (the window's own keys).
std::string_view hardwareKeyName(HardwareKey key);
// The key of that name (case does not matter); nullopt for any other name.
std::optional<HardwareKey> hardwareKeyNamed(std::string_view name);
// The names, comma separated, for messages.
std::string hardwareKeyNames();

// What the key does when pressed and released. A volume button sends a capture event at each
// edge (the app acts at release); the orientation keys turn the simulated device when pressed;
// escape stops the main run loop when pressed. Main thread.
void pressHardwareKey(HardwareKey key);
void releaseHardwareKey(HardwareKey key);

}  // namespace kit
