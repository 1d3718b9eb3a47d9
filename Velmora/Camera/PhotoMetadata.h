#pragma once
#include <functional>
#include <optional>
#include <utility>

#include "kit/graphics/Bitmap.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/imageio/ImageProperties.h"
#include "kit/photos/PhotosTypes.h"

namespace kit {
class CIContext;
class CIImage;
}  // namespace kit

namespace velmora {

// The size of every saved photograph.
inline constexpr int kSavedPhotoWidth = 3024;
inline constexpr int kSavedPhotoHeight = 4032;

// EXIF orientation for a device orientation (as the device numbers it: 1 portrait, 2 upside
// down, 3 landscape left, 4 landscape right, 5 face up, 6 face down, 0 unknown): 6 in landscape
// right, 8 in landscape left, 1 otherwise.
unsigned exifOrientation(int deviceOrientation);
// The same for the device's orientation now.
unsigned currentExifOrientation();

// The metadata to attach to a saved photograph: a copy of the still's `metadata` with the
// orientation, "ExposureTime" (`seconds` rounded half away from zero) and, when the user enabled
// it ("locationOn2"), the GPS dictionary. Metadata without an Exif dictionary comes back
// unchanged.
kit::ImageProperties buildPhotoMetadata(const kit::ImageProperties& metadata, float seconds);

// The exposure time written with a photograph: the exposure's real length (`elapsedSeconds`, from
// the press that started it to the moment it ended, by the ring or by a second press) in whole
// seconds, halves away from zero, and never less than 1. (The seconds ticker alone is not enough:
// a ring of n seconds often ends just before its n-th tick, which wrote 0 for a 1 s exposure.)
float writtenExposureSeconds(double elapsedSeconds);

// The GPS dictionary for the current position, or none unless location access is granted when
// in use and a position is known.
std::optional<kit::ImageProperties> gpsMetadata();

// Adds the JPEG to the shared photo library when `status` allows it, printing "Photo saved" or
// "Photo not saved: " and the cause; a denied status prints "User did not allow access to the camera".
// `done` (optional) hears the outcome: the asset's local identifier when it was added, nullopt when
// nothing was added (no access, or the change failed). It runs on the library's queue.
using PhotoSaveCompletion = std::function<void(std::optional<std::string> localIdentifier)>;
void savePhotoData(kit::PhotoAuthorizationStatus status, kit::Bytes data, PhotoSaveCompletion done = {});

// The scale factors that bring an image of the given extent to exactly 3024 x 4032 (the two
// axes scale independently).
std::pair<double, double> saveScaleFactors(double extentWidth, double extentHeight);

// The photograph the camera screen saves, rendered on the imaging layer: `image` scaled by
// saveScaleFactors to 3024 x 4032; with the still's metadata, that metadata built by
// buildPhotoMetadata set as its properties; without it, the image turned by the device
// orientation; encoded by `context` as JPEG in device RGB at the default quality. None when the
// encoder yields nothing. The screen hands the bytes to savePhotoToLibrary. (In
// PhotoMetadata+Imaging.cpp.)
std::optional<kit::Bytes> renderPhotoForSaving(kit::CIContext& context, const kit::CIImage& image,
                                               const std::optional<kit::ImageProperties>& metadata, float exifRunCount);

// Builds and runs, on a few pixels only, the render that renderPhotoForSaving makes of `image`
// with metadata, so that the first save of a new installation does not wait for a kernel to be
// built. (In PhotoMetadata+Imaging.cpp.)
void prepareToSave(kit::CIContext& context, const kit::CIImage& image);

// Calls savePhotoData with the photo-library access (without an access level) and the JPEG: at
// once when the user has already answered, else once the access has been asked for.
void savePhotoToLibrary(kit::Bytes jpeg, PhotoSaveCompletion done = {});

}  // namespace velmora
