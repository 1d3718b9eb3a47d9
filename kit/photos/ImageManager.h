#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "kit/graphics/Bitmap.h"
#include "kit/graphics/Geometry.h"
#include "kit/photos/Asset.h"

namespace kit {

using ImageRequestID = int32_t;
inline constexpr ImageRequestID InvalidImageRequestID = 0;
// Asks for the image at its full size.
inline constexpr Size ImageManagerMaximumSize{-1, -1};

enum class ImageContentMode { aspectFit = 0, aspectFill = 1 };

struct ImageRequestOptions {
    enum class DeliveryMode { opportunistic = 0, highQualityFormat = 1, fastFormat = 2 };
    DeliveryMode deliveryMode = DeliveryMode::opportunistic;
    bool isSynchronous = false;
    bool isNetworkAccessAllowed = false;  // every original is local; kept for callers that set it
};

// What comes with each result.
struct ImageResultInfo {
    ImageRequestID requestID = InvalidImageRequestID;
    bool isDegraded = false;  // a quick, smaller image; the final one follows
    std::optional<PhotosError> error;
};

using ImagePtr = std::shared_ptr<const Bitmap>;

// Delivers images of assets at a requested size, decoded from the library's originals and shown
// upright (the EXIF orientation applied). Results arrive on a worker thread (or the calling
// thread for synchronous requests), never after the request was cancelled. Recently made images
// are kept in a memory cache.
class ImageManager {
public:
    using ResultHandler = std::function<void(ImagePtr image, const ImageResultInfo& info)>;

    static ImageManager& defaultManager();
    ImageManager() = default;

    // The result fits inside `targetSize` (aspect fit) or covers it (aspect fill) keeping the
    // proportions, never larger than the original; ImageManagerMaximumSize gives the original
    // size. Opportunistic requests first deliver a degraded image when the final one takes a
    // full decode, then the final one; high quality delivers the final one only; fast delivers
    // one image that may be degraded. A failure is one result without an image and with `error`
    // (a missing or unreadable original), with a console line.
    ImageRequestID requestImage(const AssetPtr& asset, Size targetSize, ImageContentMode contentMode,
                                const ImageRequestOptions& options, ResultHandler resultHandler);
    void cancelImageRequest(ImageRequestID requestID);

    // The size an image of `asset` requested at `targetSize` will have.
    static Size resultSize(const Asset& asset, Size targetSize, ImageContentMode contentMode);

    void clearCache();
    size_t cacheBudgetBytes = 96u << 20;
    // Bytes of pixels the memory cache holds now (never above the budget).
    size_t cachedBytes();

private:
    void run(ImageRequestID id, AssetPtr asset, Size target, ImageContentMode mode, ImageRequestOptions options,
             const ResultHandler& handler);
    bool isCancelled(ImageRequestID id);
    void finish(ImageRequestID id);
    ImagePtr cached(const std::string& key);
    ImagePtr anyCached(const Asset& asset);
    void store(const std::string& key, const std::string& assetKey, ImagePtr image);

    std::mutex mutex_;
    ImageRequestID nextID_ = 1;
    std::set<ImageRequestID> cancelled_;
    std::set<ImageRequestID> active_;
    struct CacheEntry {
        std::string key;
        std::string assetKey;
        ImagePtr image;
    };
    std::list<CacheEntry> lru_;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> index_;
    size_t cacheBytes_ = 0;
};

}  // namespace kit
