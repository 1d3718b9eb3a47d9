#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/BlurredButton.h"
#include "Velmora/Gallery/GradientBlurView.h"
#include "Velmora/Gallery/GridDifference.h"
#include "Velmora/Gallery/HomeCollectionViewCell.h"
#include "Velmora/Gallery/InvertedCollectionViewLayout.h"
#include "Velmora/Gallery/PagerScrollDelegate.h"
#include "Velmora/Gallery/TransitionProtocol.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Publisher.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

namespace kit {
class Coder;
}

namespace velmora {

class MenuManager;

// The root screen of the gallery: every photograph in a grid, newest at the bottom right, under
// the title "Gallery" and a subtitle that counts the photographs and, once the user scrolls,
// names the dates in view. A tap opens the pager at that photograph; the bottom bar offers the
// Options menu and a camera button that closes the gallery. Follows the library while it exists.
class GalleryViewController : public kit::ViewController,
                              public kit::CollectionViewDataSource,
                              public kit::CollectionViewDelegate,
                              public kit::NavigationControllerDelegate,
                              public PagerScrollDelegate,
                              public TransitionProtocol {
public:
    // The grid follows the library from its creation on, also while its view is not loaded yet
    // (the grid under the pager that opens the gallery), so it never shows a photograph that is gone.
    static std::shared_ptr<GalleryViewController> make(std::shared_ptr<AssetManagerViewModel> assetManager) {
        auto grid = std::make_shared<GalleryViewController>(std::move(assetManager));
        grid->subscribeToAssetChanges();
        return grid;
    }
    explicit GalleryViewController(std::shared_ptr<AssetManagerViewModel> assetManager);
    explicit GalleryViewController(const kit::Coder& coder);  // stops the app: built in code only
    ~GalleryViewController() override;

    std::shared_ptr<HomeCollectionViewCell> tappedCell;
    const std::shared_ptr<AssetManagerViewModel> assetManager;
    std::vector<kit::AssetPtr> localAssets;
    bool isFirstLayout = true;
    bool shoulTriggerDidScroll = false;
    int indexToScrollTo = 0;
    bool shouldScrollInViewWillAppear = false;
    std::vector<kit::AnyCancellable> cancellables;
    std::shared_ptr<MenuManager> menuManager;
    std::shared_ptr<kit::View> cameraButtonContainer;
    std::shared_ptr<kit::View> filterButtonContainer;
    std::shared_ptr<GradientBlurView> topEffectView;
    std::shared_ptr<BlurredButton> selectButton();
    std::shared_ptr<InvertedCollectionViewLayout> layout;
    const std::shared_ptr<kit::CollectionView>& collectionView();
    std::shared_ptr<kit::Label> titleLabel;
    std::shared_ptr<kit::Label> subtitleLabel;
    bool isSelecting = false;

    void setupCollectionView();
    void setupTopEffectView();
    void setupOptionsMenu();
    void setupSubtitleLabel();
    void setupSelectButton();
    void popRootCamera();
    void setupMenuToolbar();
    void setupClearToolbar();
    // Library changes (GalleryViewController+Changes.cpp): a snapshot reloads the grid, an
    // incremental change animates the difference between the grid's list and the model's new
    // list under the filters in one batch; before the view has loaded the grid only takes the
    // new list. Values arrive on the main queue. Subscribing again keeps the one subscription.
    void subscribeToAssetChanges();
    void handleAssetChange(const AssetChange& change);
    // The body of that batch: the grid takes `updated`, then deletes, inserts and reloads.
    void applyGridDifference(std::vector<kit::AssetPtr> updated, const GridUpdate& update);
    // Selection mode (GalleryViewController+Selection.cpp).
    void didTapSelectionItem();
    void updateSelectionMode();
    void setupSelectionToolbar();
    void didTapTrashButton();
    void didTapShare();
    static std::string visibleDateRangeTitle(kit::Date first, kit::Date last);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The interface turning: the layout ignores its cache for the next pass, anchors on the cell
    // nearest the visible middle and is invalidated alongside the turn.
    void viewWillTransitionToSize(kit::Size size,
                                  const std::shared_ptr<kit::ViewControllerTransitionCoordinator>& coordinator) override;

    // Collection view.
    int numberOfItemsInSection(kit::CollectionView& collectionView, int section) override;
    std::shared_ptr<kit::CollectionViewCell> cellForItemAt(kit::CollectionView& collectionView, kit::IndexPath indexPath) override;
    bool shouldSelectItemAt(kit::CollectionView& collectionView, kit::IndexPath indexPath) override;
    bool shouldDeselectItemAt(kit::CollectionView& collectionView, kit::IndexPath indexPath) override;
    void didSelectItemAt(kit::CollectionView& collectionView, kit::IndexPath indexPath) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    void didScrollToIndex(int index) override;

    // Zoom transition (GalleryViewController+Transitions.cpp): the cell at `indexToScrollTo`
    // offers its image view while it is loaded; as the navigation delegate the grid hands out
    // the push animator.
    std::shared_ptr<kit::ImageView> transitionImageView() override;
    void hideTransitionImageView() override;
    void showTransitionImageView() override;
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> makePushAnimator(kit::NavigationOperation operation);
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> animationControllerFor(
        kit::NavigationController& navigationController, kit::NavigationOperation operation, kit::ViewController& from,
        kit::ViewController& to) override;

private:
    std::shared_ptr<kit::CollectionView> collectionView_;
    std::shared_ptr<BlurredButton> selectButton_;
};

}  // namespace velmora
