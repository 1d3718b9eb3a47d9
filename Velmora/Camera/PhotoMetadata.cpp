/*
 * Builds the metadata for the camera screen's photographs and saves them to the library.
 * buildPhotoMetadata copies a still's properties, stamps the current EXIF orientation and a
 * whole-second exposure time, and, when the "locationOn2" default is on, adds the dictionary
 * gpsMetadata makes. savePhotoToLibrary rejects empty JPEGs and asks for access only while it is
 * undetermined. It then hands the bytes to savePhotoData, which creates the asset and reports its
 * placeholder identifier, or nullopt.
 */
#include "Velmora/Camera/PhotoMetadata.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Timeline.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/location/LocationManager.h"
#include "kit/photos/PhotoLibrary.h"

namespace velmora {

unsigned exifOrientation(int deviceOrientation) {
    switch (deviceOrientation) {
    case 4: return 6;  // landscape right
    case 3: return 8;  // landscape left
    default: return 1;
    }
}

unsigned currentExifOrientation() {
    return exifOrientation(static_cast<int>(kit::SimulatedDevice::shared().number("orientation")));
}

kit::ImageProperties buildPhotoMetadata(const kit::ImageProperties& metadata, float seconds) {
    if (!metadata.is_object()) return metadata;
    auto exif = metadata.find(kit::kCGImagePropertyExifDictionary);
    // Non-object metadata, or metadata whose Exif dictionary is missing or not an object, comes
    // back as given, without an orientation either.
    if (exif == metadata.end() || !exif->is_object()) return metadata;

    kit::ImageProperties m = metadata;
    m[kit::kCGImagePropertyOrientation] = static_cast<uint32_t>(currentExifOrientation());
    kit::ImageProperties exifDictionary = *exif;
    // Example: 2.5 s is written as 3 and 0.4 s as 0; only writtenExposureSeconds keeps the floor
    // at 1.
    exifDictionary[kit::kCGImagePropertyExifExposureTime] = std::round(static_cast<double>(seconds));
    m[kit::kCGImagePropertyExifDictionary] = exifDictionary;
    if (kit::UserDefaults::standard().boolForKey("locationOn2")) {
        // When location is off, or no GPS dictionary can be made, any GPS dictionary already in
        // the still's metadata stays as copied.
        if (auto gps = gpsMetadata()) m[kit::kCGImagePropertyGPSDictionary] = *gps;
    }
    return m;
}

float writtenExposureSeconds(double elapsedSeconds) {
    if (!std::isfinite(elapsedSeconds)) return 1;
    // NaN or infinity gives 1; otherwise 0.4 rounds to 0 and is raised to 1, and 2.5 becomes 3.
    return static_cast<float>(std::max(1.0, std::round(elapsedSeconds)));
}

std::optional<kit::ImageProperties> gpsMetadata() {
    kit::LocationManager manager;
    // Only when-in-use access passes; every other status, including always, gives none.
    if (manager.authorizationStatus() != kit::LocationAuthorizationStatus::authorizedWhenInUse) return std::nullopt;
    auto location = manager.location();
    if (!location) return std::nullopt;

    kit::ImageProperties gps = kit::ImageProperties::object();
    kit::DateFormatter formatter;
    formatter.timeZone = kit::TimeZone::current();
    formatter.locale = kit::Locale::current();
    // One formatter serves both stamps by switching its format in between; both stamps use the
    // current time zone and locale.
    formatter.dateFormat = "yyyy:MM:dd";
    gps[kit::kCGImagePropertyGPSDateStamp] = formatter.string(location->timestamp);
    formatter.dateFormat = "HH:mm:ss";
    gps[kit::kCGImagePropertyGPSTimeStamp] = formatter.string(location->timestamp);

    double latitude = location->coordinate.latitude;
    double longitude = location->coordinate.longitude;
    // Signs go into the reference letters and magnitudes into the values: for example, latitude
    // -33.9 becomes "S" and 33.9.
    gps[kit::kCGImagePropertyGPSLatitudeRef] = latitude < 0 ? "S" : "N";
    gps[kit::kCGImagePropertyGPSLatitude] = std::fabs(latitude);
    gps[kit::kCGImagePropertyGPSLongitudeRef] = longitude < 0 ? "W" : "E";
    gps[kit::kCGImagePropertyGPSLongitude] = std::fabs(longitude);
    gps[kit::kCGImagePropertyGPSDOP] = location->horizontalAccuracy;
    // An altitude ref of 1 marks a position below sea level, and 0 one above it.
    gps[kit::kCGImagePropertyGPSAltitudeRef] = location->altitude < 0 ? 1 : 0;
    gps[kit::kCGImagePropertyGPSAltitude] = std::fabs(location->altitude);
    if (auto heading = manager.heading()) {
        gps[kit::kCGImagePropertyGPSImgDirectionRef] = "T";
        gps[kit::kCGImagePropertyGPSImgDirection] = heading->trueHeading;
    }
    return gps;
}

void savePhotoData(kit::PhotoAuthorizationStatus status, kit::Bytes data, PhotoSaveCompletion done) {
    switch (status) {
    case kit::PhotoAuthorizationStatus::authorized:
    case kit::PhotoAuthorizationStatus::limited: {
        // The change block fills this shared string, and the completion, which runs afterwards,
        // reads it to report the identifier.
        auto identifier = std::make_shared<std::string>();
        // A photograph is megabytes: it is moved on into the change, never copied on the way.
        auto jpeg = std::make_shared<kit::Bytes>(std::move(data));
        kit::PhotoLibrary::shared()->performChanges(
            [jpeg, identifier] {
                kit::Timeline::mark("change block runs");
                auto request = kit::AssetCreationRequest::creationRequestForAsset();
                request->addResource(kit::AssetResourceType::photo, std::move(*jpeg));
                *identifier = request->placeholderLocalIdentifier();
            },
            [done, identifier](bool success, std::optional<kit::PhotosError> error) {
                kit::Timeline::mark("completion runs");
                // The fixed line, then the cause (the OS error, the limit, the lock) when known.
                kit::print(success ? "Photo saved"
                                   : "Photo not saved" + (error ? ": " + error->localizedDescription : std::string()));
                // On failure no identifier is passed, even if the change block had already set
                // one.
                if (done) done(success ? std::optional<std::string>(*identifier) : std::nullopt);
            });
        return;
    }
    case kit::PhotoAuthorizationStatus::denied:
        kit::print("User did not allow access to the camera");
        break;
    case kit::PhotoAuthorizationStatus::notDetermined:
    case kit::PhotoAuthorizationStatus::restricted:
        // These cases fall through silently; only denial prints a line, and every path without
        // access reports nullopt.
        break;
    }
    if (done) done(std::nullopt);
}

std::pair<double, double> saveScaleFactors(double extentWidth, double extentHeight) {
    // Example: 1512 x 2016 gives (2, 2), while a landscape 4032 x 3024 gives (0.75, 1.333...),
    // stretching each axis independently.
    return {kSavedPhotoWidth / extentWidth, kSavedPhotoHeight / extentHeight};
}

void savePhotoToLibrary(kit::Bytes jpeg, PhotoSaveCompletion done) {
    if (jpeg.empty()) {
        kit::print("Photo not saved: the JPEG encoder produced no data");
        if (done) done(std::nullopt);
        return;
    }
    // Access once granted (or refused) is known at once: the save goes straight to the library's
    // queue instead of waiting first for a global queue's thread to hear the answer.
    if (const auto status = kit::PhotoLibrary::authorizationStatus(); status != kit::PhotoAuthorizationStatus::notDetermined) {
        savePhotoData(status, std::move(jpeg), std::move(done));
        return;
    }
    // The bytes sit behind a shared pointer and are moved out when the answer comes, so the
    // handler itself carries no copy of the photograph.
    auto data = std::make_shared<kit::Bytes>(std::move(jpeg));
    kit::PhotoLibrary::requestAuthorization(
        [data, done](kit::PhotoAuthorizationStatus status) { savePhotoData(status, std::move(*data), done); });
}

}  // namespace velmora
