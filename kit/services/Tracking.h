#pragma once
#include <functional>
#include <string>

namespace kit {

enum class TrackingAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// App Tracking Transparency: the status and the request come from kit::SimulatedDevice
// ("trackingStatus", "trackingAnswer"); a request that is answered is remembered. The completion
// arrives on a global queue.
class TrackingManager {
public:
    static TrackingAuthorizationStatus trackingAuthorizationStatus();
    static void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion);
};

// The advertising identifier: a UUID kept in the simulated device's settings; all zeros unless
// tracking is authorised.
class AdvertisingIdentifierManager {
public:
    static std::string advertisingIdentifier();
};

}  // namespace kit
