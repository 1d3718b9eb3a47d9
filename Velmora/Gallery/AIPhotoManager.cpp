/*
 * Loads asset pictures through the image manager and hands them over on the main queue. The shared
 * instance requests with its stored options. loadAsset instead ties each request to an image view:
 * it records the asset's identifier per view in a map, so a result for an asset the view no longer
 * holds is dropped. Both paths turn bitmaps into images with imageFromResult.
 */
#include "Velmora/Gallery/AIPhotoManager.h"

#include <mutex>
#include <unordered_map>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/ImageView.h"

namespace velmora {

AIPhotoManager& AIPhotoManager::shared() {
    // Created on the first call (a local static is initialised once, even under concurrent calls)
    // and never deleted, so the reference stays valid through exit.
    static AIPhotoManager* manager = new AIPhotoManager();
    return *manager;
}

AIPhotoManager::AIPhotoManager() : imageManager(kit::ImageManager::defaultManager()) {
    // requestImage copies these defaults into each request. Opportunistic delivery can hand over a
    // degraded picture before the final one.
    requestOptions.deliveryMode = kit::ImageRequestOptions::DeliveryMode::opportunistic;
    requestOptions.isSynchronous = false;
    requestOptions.isNetworkAccessAllowed = true;
}

std::shared_ptr<kit::Image> imageFromResult(const kit::ImagePtr& bitmap) {
    // A null bitmap and an empty one both give nullptr, so callers test a single value.
    return bitmap && !bitmap->empty() ? kit::Image::fromBitmap(bitmap) : nullptr;
}

std::string imageDescription(const std::shared_ptr<kit::Image>& image) {
    if (!image) return "nil";
    kit::Size s = image->size();
    // Width and height are truncated to whole numbers, e.g. 1024.7 by 768 prints "{1024, 768}".
    return "Optional(<UIImage anonymous {" + std::to_string(static_cast<long>(s.width)) + ", " +
           std::to_string(static_cast<long>(s.height)) + "}>)";
}

kit::ImageRequestID AIPhotoManager::requestImage(const kit::AssetPtr& asset, kit::Size targetSize,
                                                 std::function<void(std::shared_ptr<kit::Image>)> completion) {
    // Copied at call time, so a later change to requestOptions affects only requests made after
    // it.
    kit::ImageRequestOptions options;
    options.deliveryMode = requestOptions.deliveryMode;
    options.isSynchronous = requestOptions.isSynchronous;
    options.isNetworkAccessAllowed = requestOptions.isNetworkAccessAllowed;
    return imageManager.requestImage(asset, targetSize, kit::ImageContentMode::aspectFit, options,
                                     [completion](kit::ImagePtr bitmap, const kit::ImageResultInfo&) {
                                         // The bitmap is captured by value, and the conversion and
                                         // completion run on the main queue whatever queue the
                                         // manager calls back on.
                                         kit::DispatchQueue::main().async([completion, bitmap] {
                                             auto image = imageFromResult(bitmap);
                                             kit::print("callin completion with image " + imageDescription(image));
                                             if (completion) completion(image);
                                         });
                                     });
}

namespace {

// The asset identifier each image view was last given, by view (main thread only). Entries of
// views that have gone are swept as new ones come.
struct LoadedAsset {
    std::weak_ptr<kit::View> view;
    std::string identifier;
};
std::unordered_map<const kit::ImageView*, LoadedAsset>& loadedAssets() {
    static std::unordered_map<const kit::ImageView*, LoadedAsset> map;
    return map;
}

}  // namespace

std::string loadedAssetIdentifier(const kit::ImageView& imageView) {
    auto& map = loadedAssets();
    auto it = map.find(&imageView);
    // The expired check stops a new view that occupies a dead view's address from inheriting that
    // view's identifier; it reads "" until loadAsset records one.
    if (it == map.end() || it->second.view.expired()) return {};
    return it->second.identifier;
}

void forgetLoadedAsset(const kit::ImageView& imageView) { loadedAssets().erase(&imageView); }

void loadAsset(const std::shared_ptr<kit::ImageView>& imageView, const kit::AssetPtr& asset,
               std::function<void(bool)> completion) {
    if (!imageView || !asset) return;
    auto& map = loadedAssets();
    // The sweep runs only past 64 entries. At 65, for example, it erases every entry whose view
    // has gone.
    if (map.size() > 64)
        for (auto it = map.begin(); it != map.end();) it = it->second.view.expired() ? map.erase(it) : std::next(it);
    // Recorded before the request, so a late result of an earlier asset for this view fails the
    // identifier check.
    map[imageView.get()] = {imageView, asset->localIdentifier};
    imageView->setImage(nullptr);

    kit::ImageRequestOptions options;
    options.isNetworkAccessAllowed = true;
    options.deliveryMode = kit::ImageRequestOptions::DeliveryMode::opportunistic;
    std::weak_ptr<kit::ImageView> weak = imageView;
    std::string identifier = asset->localIdentifier;
    kit::ImageManager::defaultManager().requestImage(
        asset, kit::ImageManagerMaximumSize, kit::ImageContentMode::aspectFit, options,
        [weak, identifier, completion](kit::ImagePtr bitmap, const kit::ImageResultInfo& info) {
            // Only these flags and the bitmap travel to the main queue, so the info fields are
            // read here in the manager's callback.
            bool degraded = info.isDegraded;
            bool failed = info.error.has_value();
            kit::DispatchQueue::main().async([weak, identifier, completion, bitmap, degraded, failed] {
                auto view = weak.lock();
                if (!view) return;
                if (loadedAssetIdentifier(*view) != identifier) return;  // given another asset since
                if (failed || !bitmap || bitmap->empty()) {
                    if (completion) completion(false);
                    return;
                }
                auto image = imageFromResult(bitmap);
                view->setImage(image);
                // The reduced copies a move of the photograph draws (the flight back into its
                // thumbnail) are made beside the main thread, not in the move's first frames.
                if (image && !degraded)
                    kit::DispatchQueue::global(kit::QoS::utility).async([image] { image->prepareReducedCopies(); });
                if (degraded) return;
                if (completion) completion(true);
            });
        });
}

}  // namespace velmora
