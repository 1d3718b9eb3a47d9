/*
 * Reads the tracking status and the advertising identifier from the shared simulated device's
 * settings, and answers a request from a preset answer stored there; the answer is written back as
 * trackingStatus, so later reads see it.
 */
#include "kit/services/Tracking.h"

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {

TrackingAuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    int s = static_cast<int>(SimulatedDevice::shared().number("trackingStatus"));
    // A stored value outside 0–3, such as 7 or -1, reads as notDetermined.
    if (s < 0 || s > 3) s = 0;
    return static_cast<TrackingAuthorizationStatus>(s);
}

void TrackingManager::requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion) {
    auto status = trackingAuthorizationStatus();
    if (status == TrackingAuthorizationStatus::notDetermined) {
        int answer = static_cast<int>(SimulatedDevice::shared().number("trackingAnswer"));
        // An invalid answer such as 0 or 4 becomes 2, denied, so a request never leaves the status
        // undetermined.
        if (answer < 1 || answer > 3) answer = 2;
        SimulatedDevice::shared().set("trackingStatus", answer, true);
        status = static_cast<TrackingAuthorizationStatus>(answer);
    }
    // The completion is posted even when nothing was asked, and it carries the existing status.
    DispatchQueue::global(QoS::defaultQoS).async([completion, status] { completion(status); });
}

std::string AdvertisingIdentifierManager::advertisingIdentifier() {
    if (TrackingManager::trackingAuthorizationStatus() != TrackingAuthorizationStatus::authorized)
        return "00000000-0000-0000-0000-000000000000";
    auto& device = SimulatedDevice::shared();
    auto id = device.text("advertisingIdentifier");
    // The identifier is made on the first authorised read and then stored, so later reads return
    // the same one.
    if (id.empty()) {
        id = makeUUID();
        device.set("advertisingIdentifier", id, true);
    }
    return id;
}

}  // namespace kit
