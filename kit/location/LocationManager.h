#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "kit/foundation/Date.h"
#include "kit/foundation/Publisher.h"

namespace kit {

// Location authorisation, numbered as the platform numbers it.
enum class LocationAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

struct LocationCoordinate2D {
    double latitude = 0;   // degrees, negative south
    double longitude = 0;  // degrees, negative west
};

struct Location {
    LocationCoordinate2D coordinate;
    double altitude = 0;            // metres above sea level, negative below
    double horizontalAccuracy = 0;  // metres
    Date timestamp;
};

struct Heading {
    double trueHeading = 0;      // degrees from true north
    double magneticHeading = 0;  // degrees from magnetic north
};

class LocationManager;

// Told on the main queue whenever the app's location authorisation may have changed: after a
// request has been answered, and after the user changed the access in the system settings.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization(LocationManager& manager) {}
};

// The location manager: authorisation, the last known location and the heading, as the simulated
// device reports them ("locationStatus", "locationAnswer", "latitude", "longitude", "altitude",
// "horizontalAccuracy", "heading", optional "locationTimestamp" in seconds since 1970). Cheap to
// create; every instance sees the same device.
class LocationManager {
public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    LocationAuthorizationStatus authorizationStatus() const;

    // Asks for when-in-use access. When the status is not determined the system's access prompt
    // (kit::AccessPrompt, service "location") puts the question; its answer becomes the status and
    // is remembered. In every case `didChangeAuthorization` and the delegate (if set) are told on
    // the main queue afterwards, with the status in force.
    void requestWhenInUseAuthorization();

    // Held weakly; told about authorisation changes on the main queue.
    std::weak_ptr<LocationManagerDelegate> delegate;

    // The most recent position, or none when the device knows no position or access is not
    // granted (authorised always or when in use).
    std::optional<Location> location() const;

    // The most recent heading, or none when the device reports none.
    std::optional<Heading> heading() const;

    // Called on the main queue after a request has been answered and after a change in the
    // system settings, before the delegate.
    std::function<void(LocationAuthorizationStatus)> didChangeAuthorization;

private:
    // A change of the location access in the system settings (kit::AccessPrompt's notification).
    AnyCancellable settingsObservation_;
};

}  // namespace kit
