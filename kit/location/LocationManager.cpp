#include "kit/location/LocationManager.h"

#include <memory>

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {

LocationAuthorizationStatus LocationManager::authorizationStatus() const {
    int s = static_cast<int>(SimulatedDevice::shared().number("locationStatus"));
    if (s < 0 || s > 4) s = 0;
    return static_cast<LocationAuthorizationStatus>(s);
}

void LocationManager::requestWhenInUseAuthorization() {
    auto& device = SimulatedDevice::shared();
    if (authorizationStatus() == LocationAuthorizationStatus::notDetermined) {
        int answer = static_cast<int>(device.number("locationAnswer"));
        if (answer < 0 || answer > 4) answer = static_cast<int>(LocationAuthorizationStatus::denied);
        device.set("locationStatus", answer, /*persist=*/true);
    }
    if (didChangeAuthorization) {
        auto callback = didChangeAuthorization;
        auto status = authorizationStatus();
        DispatchQueue::main().async([callback, status] { callback(status); });
    }
}

std::optional<Location> LocationManager::location() const {
    auto status = authorizationStatus();
    if (status != LocationAuthorizationStatus::authorizedAlways &&
        status != LocationAuthorizationStatus::authorizedWhenInUse)
        return std::nullopt;
    auto& device = SimulatedDevice::shared();
    if (!device.has("latitude") || !device.has("longitude")) return std::nullopt;
    Location l;
    l.coordinate.latitude = device.number("latitude");
    l.coordinate.longitude = device.number("longitude");
    l.altitude = device.has("altitude") ? device.number("altitude") : 0;
    l.horizontalAccuracy = device.has("horizontalAccuracy") ? device.number("horizontalAccuracy") : 5;
    l.timestamp = device.has("locationTimestamp") ? Date{device.number("locationTimestamp")} : Date::now();
    return l;
}

std::optional<Heading> LocationManager::heading() const {
    auto& device = SimulatedDevice::shared();
    if (!device.has("heading")) return std::nullopt;
    Heading h;
    h.trueHeading = device.number("heading");
    h.magneticHeading = device.has("magneticHeading") ? device.number("magneticHeading") : h.trueHeading;
    return h;
}

}  // namespace kit
