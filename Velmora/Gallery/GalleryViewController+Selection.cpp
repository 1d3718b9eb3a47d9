// The grid's selection toolbar: delete or share the ticked photographs. The ticked photographs
// are the collection view's selected items; the grid keeps no list of its own.
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/photos/ImageManager.h"
#include "kit/ui/ActivityViewController.h"

namespace velmora {

void GalleryViewController::setupSelectionToolbar() {
    auto* nav = navigationController();
    kit::BarAppearance appearance;  // from 26: the default background
    if (!isSystem26OrLater()) {
        appearance.background = kit::BarAppearance::Background::transparent;
        appearance.backgroundColor = kit::Color::clear();
        appearance.backgroundEffect = kit::BlurEffect{kit::BlurEffectStyle::systemUltraThinMaterial};
    }
    if (nav) {
        nav->toolbar()->standardAppearance = appearance;
        nav->toolbar()->scrollEdgeAppearance = appearance;
    }
    std::weak_ptr<GalleryViewController> weak = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    auto trash = kit::BarButtonItem::withImage(kit::Image::systemNamed("trash"), [weak] {
        if (auto s = weak.lock()) s->didTapTrashButton();
    });
    trash->tintColor = kit::Color::systemRed();
    auto share = kit::BarButtonItem::withImage(kit::Image::systemNamed("square.and.arrow.up"), [weak] {
        if (auto s = weak.lock()) s->didTapShare();
    });
    share->tintColor = kit::Color::systemBlue();
    std::shared_ptr<kit::BarButtonItem> caption;
    if (isSystem26OrLater()) {
        caption = kit::BarButtonItem::withTitle(kit::NSLocalizedString("Select Items"));
    } else {
        auto label = kit::Label::make();
        label->setText(kit::NSLocalizedString("Select Items"));
        label->setFont(kit::Font::systemFont(16, kit::FontWeight::semibold));
        label->setTextColor(std::nullopt);  // the label colour of the interface style
        label->setTextAlignment(kit::TextAlignment::center);
        kit::Size size = label->intrinsicContentSize();
        label->setFrame(kit::Rect(0, 0, size.width, size.height));
        caption = kit::BarButtonItem::withCustomView(label);
    }
    auto space = [] { return kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::flexibleSpace); };
    setToolbarItems({trash, space(), caption, space(), share});
    if (nav) nav->setToolbarHidden(false, false);
}

void GalleryViewController::didTapTrashButton() {
    auto selected = collectionView()->indexPathsForSelectedItems();
    if (selected.empty()) return;
    std::vector<kit::AssetPtr> assets;
    for (auto ip : selected)
        if (ip.row >= 0 && ip.row < static_cast<int>(localAssets.size())) assets.push_back(localAssets[static_cast<size_t>(ip.row)]);
    // The system asks the user to confirm; the cells go when the library change arrives, and
    // selection mode stays on.
    if (!assets.empty()) assetManager->deleteAssets(assets);
}

void GalleryViewController::didTapShare() {
    auto selected = collectionView()->indexPathsForSelectedItems();
    // Every ticked photograph at full size, one after another, before the sheet shows.
    kit::ImageManager manager;
    kit::ImageRequestOptions options;
    options.isSynchronous = true;
    std::vector<kit::ActivityItem> items;
    for (auto ip : selected) {
        if (ip.row < 0 || ip.row >= static_cast<int>(localAssets.size())) continue;
        manager.requestImage(localAssets[static_cast<size_t>(ip.row)], kit::ImageManagerMaximumSize,
                             kit::ImageContentMode::aspectFit, options,
                             [&items](kit::ImagePtr bitmap, const kit::ImageResultInfo&) {
                                 if (bitmap && !bitmap->empty()) items.push_back(kit::ActivityItem::ofImage(kit::Image::fromBitmap(bitmap)));
                             });
    }
    auto sheet = kit::ActivityViewController::make(std::move(items));
    std::weak_ptr<GalleryViewController> weak = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    // Shared, cancelled or failed: selection mode ends.
    sheet->completionWithItemsHandler = [weak](std::optional<std::string>, bool) {
        auto s = weak.lock();
        if (!s) return;
        s->isSelecting = !s->isSelecting;
        s->updateSelectionMode();
    };
    present(sheet, true);
}

}  // namespace velmora
