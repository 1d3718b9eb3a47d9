#pragma once
#include <optional>
#include <string>

namespace kit {

// Photo-library access, numbered as the platform numbers it.
enum class PhotoAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
    limited = 4,
};

enum class PhotoAccessLevel : int { addOnly = 1, readWrite = 2 };

enum class AssetMediaType : int { unknown = 0, image = 1, video = 2, audio = 3 };

// Bits of an asset's media subtypes.
enum AssetMediaSubtype : unsigned {
    AssetMediaSubtypeNone = 0,
    AssetMediaSubtypePhotoPanorama = 1u << 0,
    AssetMediaSubtypePhotoHDR = 1u << 1,
    AssetMediaSubtypePhotoScreenshot = 1u << 2,
    AssetMediaSubtypePhotoLive = 1u << 3,
    AssetMediaSubtypePhotoDepthEffect = 1u << 4,
};

enum class AssetResourceType : int {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
};

// Errors the library reports; `localizedDescription` is meant for the console and the user.
struct PhotosError {
    enum Code : int {
        internalError = -1,
        invalidResource = 3300,
        missingResource = 3301,
        notEnoughSpace = 3305,
        accessRestricted = 3310,
        accessUserDenied = 3311,
        userCancelled = 3072,
        identifierNotFound = 3201,
    };
    int code = internalError;
    std::string localizedDescription;
};

}  // namespace kit
