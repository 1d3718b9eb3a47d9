#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/photos/Asset.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ImageView.h"

namespace kit {
class Coder;
}

namespace velmora {

// A square thumbnail of the grid, with a selection mark. Setting `asset` starts loading its
// thumbnail; a result for an asset the cell no longer shows is dropped, and reuse or a new asset
// cancels the pending request.
class HomeCollectionViewCell : public kit::CollectionViewCell {
public:
    explicit HomeCollectionViewCell(kit::Rect frame = {});
    // Cells are built in code only.
    explicit HomeCollectionViewCell(const kit::Coder& coder);
    ~HomeCollectionViewCell() override;

    std::shared_ptr<kit::ImageView> imageView;
    std::shared_ptr<kit::ImageView> selectionImageView;
    std::optional<std::string> currentAssetId;
    std::optional<int32_t> imageRequestId;

    const kit::AssetPtr& asset() const { return asset_; }
    void setAsset(kit::AssetPtr asset);

    void setupSelectionMark();
    // true hides the mark (opacity 1.0); false shows it (opacity 0.8).
    void setSelectionMarkHidden(bool hidden);
    void loadImage(const kit::AssetPtr& asset);

    void prepareForReuse() override;

private:
    void cancelPendingRequest();
    kit::AssetPtr asset_;
};

}  // namespace velmora
