/*
 * Maps the hardware keys to their script names and back, and carries out a key's press and
 * release. One table of eight name pairs serves the lookup in both directions and the
 * comma-separated list for messages, so a name entered there is known to all three. Pressing a
 * volume key sends a capture event that begins and releasing it sends one that ends; the other
 * keys act only when pressed, turning the current device or stopping the main run loop.
 */
#include "kit/host/HardwareKey.h"

#include <array>
#include <cctype>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/CaptureEventInteraction.h"
#include "kit/ui/Device.h"

namespace kit {

namespace {
struct Named {
    HardwareKey key;
    std::string_view name;
};
// The table's order is the order hardwareKeyNames lists: "up, down, escape, p, l, r, u, f". Every
// name is lowercase, which hardwareKeyNamed relies on, since it lowercases only the name it is
// given.
constexpr std::array<Named, 8> names{{{HardwareKey::volumeUp, "up"},
                                      {HardwareKey::volumeDown, "down"},
                                      {HardwareKey::escape, "escape"},
                                      {HardwareKey::portrait, "p"},
                                      {HardwareKey::landscapeLeft, "l"},
                                      {HardwareKey::landscapeRight, "r"},
                                      {HardwareKey::upsideDown, "u"},
                                      {HardwareKey::faceUp, "f"}}};

bool isVolume(HardwareKey key) { return key == HardwareKey::volumeUp || key == HardwareKey::volumeDown; }
}  // namespace

std::string_view hardwareKeyName(HardwareKey key) {
    for (auto& n : names)
        if (n.key == key) return n.name;
    // A key missing from the table has an empty name.
    return {};
}

std::optional<HardwareKey> hardwareKeyNamed(std::string_view name) {
    for (auto& n : names) {
        // Comparing lengths first keeps the loop below from reading past the end of the table's
        // name.
        if (n.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == n.name[i];
        if (same) return n.key;
    }
    return std::nullopt;
}

std::string hardwareKeyNames() {
    std::string list;
    // Every name after the first is preceded by ", ".
    for (auto& n : names) list += (list.empty() ? "" : ", ") + std::string(n.name);
    return list;
}

void pressHardwareKey(HardwareKey key) {
    // Volume keys stop here, so the switch below only ever sees the orientation keys and escape.
    if (isVolume(key)) {
        CaptureEventInteraction::send(CaptureEvent{CaptureEventPhase::began});
        return;
    }
    switch (key) {
        case HardwareKey::portrait: Device::current().setOrientation(DeviceOrientation::portrait); break;
        case HardwareKey::landscapeLeft: Device::current().setOrientation(DeviceOrientation::landscapeLeft); break;
        case HardwareKey::landscapeRight: Device::current().setOrientation(DeviceOrientation::landscapeRight); break;
        case HardwareKey::upsideDown: Device::current().setOrientation(DeviceOrientation::portraitUpsideDown); break;
        case HardwareKey::faceUp: Device::current().setOrientation(DeviceOrientation::faceUp); break;
        case HardwareKey::escape: RunLoop::main().stop(); break;
        default: break;
    }
}

void releaseHardwareKey(HardwareKey key) {
    // Only the volume keys do anything on release.
    if (isVolume(key)) CaptureEventInteraction::send(CaptureEvent{CaptureEventPhase::ended});
}

}  // namespace kit
