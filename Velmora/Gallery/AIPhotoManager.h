#pragma once
#include <functional>
#include <memory>

#include "kit/photos/ImageManager.h"
#include "kit/ui/Image.h"

namespace kit {
class ImageView;
}

namespace velmora {

// The gallery's image-request service for the grid cells and the zoom transition: one shared
// instance over the default image manager, with opportunistic, asynchronous requests.
class AIPhotoManager {
public:
    static AIPhotoManager& shared();

    kit::ImageManager& imageManager;
    kit::ImageRequestOptions requestOptions;

    // Requests the asset's image at `targetSize` pixels (aspect fit). Every result (a degraded
    // one before the final one included) is handed to `completion` on the main queue, after the
    // console line "callin completion with image …"; a failed result hands over none.
    kit::ImageRequestID requestImage(const kit::AssetPtr& asset, kit::Size targetSize,
                                     std::function<void(std::shared_ptr<kit::Image>)> completion);

private:
    AIPhotoManager();
};

// The picture of a bitmap result as an image (nullptr for none).
std::shared_ptr<kit::Image> imageFromResult(const kit::ImagePtr& bitmap);
// "Optional(<UIImage … {w, h}>)" or "nil": how the console lines describe an optional image.
std::string imageDescription(const std::shared_ptr<kit::Image>& image);

// Loads the asset's full-size picture into `imageView` (on the main thread): the view remembers
// the asset's identifier and is emptied; each result then arrives on the main queue and is
// dropped when the view is gone or has been given another asset since. An error or empty result
// calls completion(false); a picture is shown, and completion(true) follows unless the picture is
// a degraded one (the final one follows).
void loadAsset(const std::shared_ptr<kit::ImageView>& imageView, const kit::AssetPtr& asset,
               std::function<void(bool)> completion);
// The identifier of the asset loadAsset last gave `imageView` ("" when none).
std::string loadedAssetIdentifier(const kit::ImageView& imageView);
// Makes `imageView` drop every result of the loads started so far.
void forgetLoadedAsset(const kit::ImageView& imageView);

}  // namespace velmora
