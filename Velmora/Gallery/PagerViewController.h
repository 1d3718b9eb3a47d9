#pragma once
#include <memory>
#include <vector>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Gallery/CustomInteractiveTransitionManager.h"
#include "Velmora/Gallery/PagerScrollDelegate.h"
#include "Velmora/Gallery/TransitionProtocol.h"
#include "Velmora/Gallery/ZoomableDetailImage.h"
#include "kit/foundation/Publisher.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PageViewController.h"

namespace kit {
class Coder;
}

namespace velmora {

// The gallery's full-screen viewer: one photograph per page, newest first, the page of the next
// older photograph to the left (paging is inverted, like the grid). A tap hides and shows the
// bars; the toolbar deletes, favours and shares the photograph on screen. The pager follows the
// library while it is open and tells its delegate (the grid) the index it shows.
class PagerViewController : public kit::ViewController,
                            public kit::PageViewControllerDataSource,
                            public kit::PageViewControllerDelegate,
                            public kit::NavigationControllerDelegate,
                            public kit::ViewControllerTransitioningDelegate,
                            public TransitionProtocol {
public:
    static std::shared_ptr<PagerViewController> make(std::shared_ptr<AssetManagerViewModel> assetManager, int index) {
        return std::make_shared<PagerViewController>(std::move(assetManager), index);
    }
    PagerViewController(std::shared_ptr<AssetManagerViewModel> assetManager, int index);
    explicit PagerViewController(const kit::Coder& coder);  // stops the app: built in code only
    ~PagerViewController() override;

    const std::shared_ptr<AssetManagerViewModel> assetManager;
    int currentIndex;
    std::shared_ptr<kit::PageViewController> pageViewController;
    bool areControlsVisible = true;
    std::shared_ptr<kit::BarButtonItem> heartButton;
    std::weak_ptr<PagerScrollDelegate> pagerDelegate;
    // The pan-to-dismiss (PagerViewController+Transitions.cpp), made in viewDidLoad.
    std::shared_ptr<CustomInteractiveTransitionManager> interactiveDismissManager;
    std::shared_ptr<kit::ImpactFeedbackGenerator> feedbackGenerator;
    std::vector<kit::AssetPtr> localAssets;
    std::vector<kit::AnyCancellable> cancellables;

    void subscribeToAssetChanges();
    void setupSystemToolbar();
    void setupSystemBarItems();
    void updateHeartButton(const kit::AssetPtr& asset);
    void setupCustomToolbar();
    void setupCustomBarItems();
    std::shared_ptr<kit::BarButtonItem> makeBackButton();
    std::shared_ptr<kit::BarButtonItem> makeCircularBarButton(const std::string& symbol, kit::Color tint,
                                                              std::function<void()> action, double pointSize);
    void didTapCustomBack();
    std::shared_ptr<ZoomableDetailImage> makeDetailPage(int index);
    void toggleVisibility();
    void popCamera();
    void deleteAsset();
    void favoriteAsset();
    void shareAsset();
    void handleChange(const AssetChange& change);
    void handleIncrementalChange(const std::vector<kit::AssetPtr>& deletedAssets,
                                 const std::vector<kit::AssetPtr>& insertedAssets,
                                 const std::vector<kit::AssetPtr>& changedAssets);
    // The page on screen, when it is a photo page.
    std::shared_ptr<ZoomableDetailImage> visiblePage() const;
    // An action for a bar item that runs `method` on this pager while it exists.
    std::function<void()> action(void (PagerViewController::*method)());

    // Zoom transitions and pan-to-dismiss (PagerViewController+Transitions.cpp): the page on
    // screen offers its image view; from viewDidLoad on, the pager supplies the navigation
    // controller's pop and dismissal animators and the pan as the dismissal's interaction.
    std::shared_ptr<kit::ImageView> transitionImageView() override;
    void hideTransitionImageView() override;
    void showTransitionImageView() override;
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> makeDismissAnimator();
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> makePopAnimator(kit::NavigationOperation operation);
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> animationControllerForDismissed(kit::ViewController& dismissed) override;
    std::shared_ptr<kit::ViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        kit::ViewControllerAnimatedTransitioning& animator) override;
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> animationControllerFor(
        kit::NavigationController& navigationController, kit::NavigationOperation operation, kit::ViewController& from,
        kit::ViewController& to) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Page view controller data source and delegate.
    std::shared_ptr<kit::ViewController> viewControllerBefore(kit::PageViewController& pager, kit::ViewController& controller) override;
    std::shared_ptr<kit::ViewController> viewControllerAfter(kit::PageViewController& pager, kit::ViewController& controller) override;
    void willTransitionTo(kit::PageViewController& pager, const std::vector<std::shared_ptr<kit::ViewController>>& pending) override;
    void didFinishAnimating(kit::PageViewController& pager, bool finished,
                            const std::vector<std::shared_ptr<kit::ViewController>>& previous, bool completed) override;
};

// Whether the simulated phone runs system version 26 or later (the gallery's bars then use system
// bar items on a default toolbar; earlier, blurred buttons over a transparent toolbar).
bool isSystem26OrLater();

}  // namespace velmora
