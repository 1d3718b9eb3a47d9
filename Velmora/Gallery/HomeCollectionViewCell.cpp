#include "Velmora/Gallery/HomeCollectionViewCell.h"

#include "Velmora/App/Colors.h"
#include "Velmora/Gallery/AIPhotoManager.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/EdgeConstraints.h"
#include "kit/ui/LayoutConstraint.h"

namespace velmora {

HomeCollectionViewCell::HomeCollectionViewCell(kit::Rect frame) : kit::CollectionViewCell(frame) {
    imageView = kit::ImageView::make();
    imageView->setFrame(contentView()->bounds());
    imageView->setClipsToBounds(true);
    imageView->setContentMode(kit::ContentMode::scaleAspectFill);
    imageView->setBackgroundColor(kit::Color::black());
    contentView()->addSubview(imageView);
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*imageView, *contentView()));
    setupSelectionMark();
}

HomeCollectionViewCell::HomeCollectionViewCell(const kit::Coder&) { kit::fatal("init(coder:) has not been implemented"); }

HomeCollectionViewCell::~HomeCollectionViewCell() { cancelPendingRequest(); }

void HomeCollectionViewCell::setupSelectionMark() {
    selectionImageView = kit::ImageView::make(
        kit::Image::systemNamed("checkmark.circle.fill")->withTintColor(paletteAccent(), kit::ImageRenderingMode::alwaysOriginal));
    addSubview(selectionImageView);
    selectionImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        selectionImageView->widthAnchor().constraintEqualToConstant(25),
        selectionImageView->heightAnchor().constraintEqualToConstant(25),
        selectionImageView->trailingAnchor().constraintEqualTo(trailingAnchor(), -10),
        selectionImageView->topAnchor().constraintEqualTo(topAnchor(), 10),
    });
    selectionImageView->setHidden(true);
}

void HomeCollectionViewCell::setSelectionMarkHidden(bool hidden) {
    selectionImageView->setHidden(hidden);
    layer()->setOpacity(hidden ? 1.0 : 0.8);
}

void HomeCollectionViewCell::cancelPendingRequest() {
    if (imageRequestId) AIPhotoManager::shared().imageManager.cancelImageRequest(*imageRequestId);
    imageRequestId.reset();
}

void HomeCollectionViewCell::setAsset(kit::AssetPtr asset) {
    asset_ = std::move(asset);
    if (asset_) {
        cancelPendingRequest();
        currentAssetId = asset_->localIdentifier;
        loadImage(asset_);
    } else {
        // A pending request is left to run: its result is dropped by the identifier guard.
        imageView->setImage(nullptr);
        imageView->setBackgroundColor(kit::Color::white(2.0 / 3.0));
        currentAssetId.reset();
    }
}

void HomeCollectionViewCell::loadImage(const kit::AssetPtr& asset) {
    std::string identifier = asset->localIdentifier;
    imageView->setImage(nullptr);
    imageView->setBackgroundColor(kit::Color::white(2.0 / 3.0));
    std::weak_ptr<kit::View> weak = weak_from_this();
    auto& manager = AIPhotoManager::shared();
    imageRequestId = manager.imageManager.requestImage(
        asset, kit::Size{250, 250}, kit::ImageContentMode::aspectFill, manager.requestOptions,
        [weak, identifier](kit::ImagePtr bitmap, const kit::ImageResultInfo& info) {
            // The image is made here, on the worker, so that the frame that shows it only draws
            // it; the identifier guard is read on the main thread, where the cell lives.
            auto image = imageFromResult(bitmap);
            kit::DispatchQueue::main().async([weak, identifier, image, info] {
                auto cell = std::static_pointer_cast<HomeCollectionViewCell>(weak.lock());
                if (!cell || !cell->currentAssetId || *cell->currentAssetId != identifier) return;
                if (image) {
                    cell->imageView->setBackgroundColor(kit::Color::clear());
                    cell->imageView->setImage(image);
                } else if (info.error) {
                    kit::print("Error loading image for asset " + identifier + ": [\"PHImageErrorKey\": " +
                               info.error->localizedDescription + ", \"PHImageResultRequestIDKey\": " +
                               std::to_string(info.requestID) + "]");
                    cell->imageView->setBackgroundColor(kit::Color::white(2.0 / 3.0));
                }
            });
        });
}

void HomeCollectionViewCell::prepareForReuse() {
    kit::CollectionViewCell::prepareForReuse();
    cancelPendingRequest();
    imageView->setImage(nullptr);
    currentAssetId.reset();
    setSelectionMarkHidden(true);
}

}  // namespace velmora
