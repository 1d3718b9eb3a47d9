#include "kit/location/LocationManager.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/NotificationCenter.h"

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {
namespace {

// The managers alive, so that a change made in the system settings reaches each of them. A
// notification looks a manager up again on the main queue, so one destroyed meanwhile is skipped.
std::mutex registryMutex;
std::vector<LocationManager*>& registry() {
    static std::vector<LocationManager*> managers;
    return managers;
}
bool isAlive(LocationManager* manager) {
    std::lock_guard lock(registryMutex);
    auto& r = registry();
    return std::find(r.begin(), r.end(), manager) != r.end();
}

void notifyOnMain(LocationManager* manager) {
    DispatchQueue::main().async([manager] {
        if (!isAlive(manager)) return;
        auto status = manager->authorizationStatus();
        if (manager->didChangeAuthorization) {
            auto callback = manager->didChangeAuthorization;
            callback(status);
        }
        if (!isAlive(manager)) return;
        if (auto delegate = manager->delegate.lock()) delegate->locationManagerDidChangeAuthorization(*manager);
    });
}

}  // namespace

LocationManager::LocationManager() {
    {
        std::lock_guard lock(registryMutex);
        registry().push_back(this);
    }
    settingsObservation_ = NotificationCenter::defaultCenter().addObserver(
        accessSettingsDidChangeNotification, nullptr, [this](const Notification& note) {
            auto service = note.userInfo.find("service");
            if (service == note.userInfo.end()) return;
            if (auto* name = std::any_cast<std::string>(&service->second); name && *name == "location") notifyOnMain(this);
        });
}

LocationManager::~LocationManager() {
    std::lock_guard lock(registryMutex);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}


LocationAuthorizationStatus LocationManager::authorizationStatus() const {
    int s = static_cast<int>(SimulatedDevice::shared().number("locationStatus"));
    if (s < 0 || s > 4) s = 0;
    return static_cast<LocationAuthorizationStatus>(s);
}

void LocationManager::requestWhenInUseAuthorization() {
    if (authorizationStatus() != LocationAuthorizationStatus::notDetermined) {
        notifyOnMain(this);
        return;
    }
    // The prompt may answer at once (the simulated device) or later on the main thread (a dialog
    // in the window); the first decision stands when two requests race.
    AccessPrompt::ask("location", [this](int answer) {
        if (answer < 0 || answer > 4) answer = static_cast<int>(LocationAuthorizationStatus::denied);
        auto& device = SimulatedDevice::shared();
        if (static_cast<int>(device.number("locationStatus")) == 0) device.set("locationStatus", answer, /*persist=*/true);
        if (isAlive(this)) notifyOnMain(this);
    });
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
