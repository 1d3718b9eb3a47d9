#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Date.h"
#include "kit/photos/PhotosTypes.h"

namespace kit {

class FetchResult;
struct FetchOptions;

// One stored file of an asset: the JPEG, the RAW beside it, a video.
struct AssetResource {
    AssetResourceType type = AssetResourceType::photo;
    std::string uniformTypeIdentifier;
    std::string originalFilename;
    std::string assetLocalIdentifier;
    std::filesystem::path file;  // where the library keeps the original
    uint64_t size = 0;           // bytes, as recorded when it was added

    // The resources of an asset, in the order they were added.
    static std::vector<AssetResource> assetResources(const class Asset& asset);
};

// An asset of the photo library as it was when it was fetched. Asset objects never change: a
// later change to the library (a new favourite flag, for instance) comes as a new Asset object
// in the fetch result after the change, and the object fetched earlier keeps its old state.
class Asset {
public:
    std::string localIdentifier;
    AssetMediaType mediaType = AssetMediaType::unknown;
    unsigned mediaSubtypes = 0;
    std::optional<Date> creationDate;
    bool isFavorite = false;
    int pixelWidth = 0;   // as displayed (after the orientation is applied)
    int pixelHeight = 0;

    // Library bookkeeping.
    unsigned orientation = 1;  // EXIF orientation of the primary photo
    int64_t revision = 0;      // grows with every change made to the asset
    int64_t sequence = 0;      // order of addition, newest highest
    std::vector<AssetResource> resources;
    // A small upright rendition kept beside the originals for quick thumbnails (may not exist:
    // small pictures and videos have none, and it is rebuilt from the original when missing).
    std::filesystem::path thumbnailFile;

    // Two asset objects are equal when they stand for the same asset of the library.
    bool isEqual(const Asset& other) const { return localIdentifier == other.localIdentifier; }

    // Fetches from the shared photo library.
    static FetchResult fetchAssets(const FetchOptions& options);
    static FetchResult fetchAssets(const std::vector<std::string>& localIdentifiers);
};

using AssetPtr = std::shared_ptr<const Asset>;

inline bool operator==(const Asset& a, const Asset& b) { return a.isEqual(b); }

}  // namespace kit
