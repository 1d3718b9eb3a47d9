/*
 * Reads and writes the simulated phone's orientation, model and system version through the shared
 * SimulatedDevice store, and one function-local instance serves as the current device.
 */
#include "kit/ui/Device.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {

Device& Device::current() {
    static Device device;
    return device;
}

DeviceOrientation Device::orientation() const {
    int o = static_cast<int>(SimulatedDevice::shared().number("orientation"));
    // A stored value outside 0 to 6 reads as unknown.
    if (o < 0 || o > 6) o = 0;
    return static_cast<DeviceOrientation>(o);
}

void Device::setOrientation(DeviceOrientation o) {
    SimulatedDevice::shared().set("orientation", static_cast<int>(o));
    // The notification follows the store, so observers calling orientation() see the new value.
    NotificationCenter::defaultCenter().post(DeviceOrientationDidChangeNotification, this);
}

std::string Device::model() const { return SimulatedDevice::shared().text("model"); }
std::string Device::systemVersion() const { return SimulatedDevice::shared().text("systemVersion"); }

}  // namespace kit
