/*
 * Shows the gallery's assets one per page in a child page view controller and keeps that pager in
 * step with the asset manager. localAssets and currentIndex are the shared state: the page data
 * source builds pages from them, completed swipes and library changes rewrite them, and the
 * toolbar actions read them to find the asset on screen. Delete and favourite only ask the manager
 * to act. The list changes when the manager's change stream comes back through handleChange, which
 * also moves the page and refreshes the heart icon. viewDidLoad must run first, because it creates
 * the pager, the bar items and the subscription the other methods use.
 */
#include "Velmora/Gallery/PagerViewController.h"

#include <algorithm>

#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/CircularContainerView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/Device.h"
#include "kit/ui/EdgeConstraints.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/VisualEffectView.h"

namespace velmora {

// The choice made here decides which pair of toolbar and bar-item setups viewDidLoad runs.
bool isSystem26OrLater() { return kit::SimulatedDevice::shared().systemMajorVersion() >= 26; }

// localAssets starts as the manager's unfiltered internalAssets, or empty with no manager.
// handleIncrementalChange later rebuilds the list through filteredAssets with the active filter.
PagerViewController::PagerViewController(std::shared_ptr<AssetManagerViewModel> model, int index)
    : assetManager(std::move(model)),
      currentIndex(index),
      feedbackGenerator(kit::ImpactFeedbackGenerator::make(kit::ImpactFeedbackStyle::medium)),
      localAssets(assetManager ? assetManager->internalAssets() : std::vector<kit::AssetPtr>{}) {
    modalPresentationStyle = kit::ModalPresentationStyle::custom;
}

PagerViewController::PagerViewController(const kit::Coder&) : PagerViewController(nullptr, 0) {
    kit::fatal("init(coder:) has not been implemented");
}

PagerViewController::~PagerViewController() { kit::print("Pager deinitialized!"); }

void PagerViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // shared_from_this needs the pager to be owned by a shared_ptr, as make() does. Closures below
    // capture the weak copy so the gesture, bar items and subscription never keep the pager alive.
    auto self = std::static_pointer_cast<PagerViewController>(shared_from_this());
    std::weak_ptr<PagerViewController> weak = self;
    setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    view()->setBackgroundColor(kit::Color::black());
    view()->addGestureRecognizer(kit::TapGestureRecognizer::make([weak](kit::GestureRecognizer&) {
        if (auto s = weak.lock()) s->toggleVisibility();
    }));

    pageViewController = kit::PageViewController::make();
    // The first page is built only when the starting index is inside localAssets; otherwise the
    // page view controller starts with no page.
    if (auto page = makeDetailPage(currentIndex))
        pageViewController->setViewControllers({page}, kit::PageNavigationDirection::forward, false);
    addChild(pageViewController);
    // The frame is set once here and again in viewDidLayoutSubviews, so the pages follow later
    // size changes such as rotation.
    pageViewController->view()->setFrame(view()->bounds());
    view()->addSubview(pageViewController->view());
    pageViewController->didMove(this);
    // The pager itself answers the page view controller's before/after questions and its
    // transition callbacks.
    pageViewController->dataSource = std::static_pointer_cast<kit::PageViewControllerDataSource>(self);
    pageViewController->delegate = std::static_pointer_cast<kit::PageViewControllerDelegate>(self);

    if (isSystem26OrLater()) {
        setupSystemToolbar();
        setupSystemBarItems();
    } else {
        setupCustomToolbar();
        setupCustomBarItems();
    }
    subscribeToAssetChanges();
    // The heart shows the starting asset's favourite state only when the index is valid, mirroring
    // the check in makeDetailPage.
    if (currentIndex >= 0 && currentIndex < static_cast<int>(localAssets.size())) updateHeartButton(localAssets[currentIndex]);

    // The pager supplies the navigation controller's pop and dismissal animations from now on.
    interactiveDismissManager = CustomInteractiveTransitionManager::make(self);
    // With the custom presentation style set in the constructor, this makes the pager's own
    // animator and pan interaction drive its dismissal.
    transitioningDelegate = std::static_pointer_cast<kit::ViewControllerTransitioningDelegate>(self);
    if (auto* nav = navigationController()) {
        nav->delegate = std::static_pointer_cast<kit::NavigationControllerDelegate>(self);
        nav->transitioningDelegate = std::static_pointer_cast<kit::ViewControllerTransitioningDelegate>(self);
    }
}

void PagerViewController::viewDidLayoutSubviews() {
    // Guarded so layout that runs before viewDidLoad has built the child does not touch a missing
    // view.
    if (pageViewController && pageViewController->isViewLoaded()) pageViewController->view()->setFrame(view()->bounds());
}

void PagerViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Only showing is needed here: when the controls are hidden, toggleVisibility has already
    // hidden the toolbar.
    if (areControlsVisible)
        if (auto* nav = navigationController()) nav->setToolbarHidden(false, false);
}

// --- Bars ---

std::function<void()> PagerViewController::action(void (PagerViewController::*method)()) {
    // The bar items are held by this pager, so a strong capture would form an ownership cycle.
    // Once the pager is gone, a tap does nothing.
    std::weak_ptr<PagerViewController> weak = std::static_pointer_cast<PagerViewController>(shared_from_this());
    return [weak, method] {
        if (auto s = weak.lock()) ((*s).*method)();
    };
}

namespace {
// A default-constructed appearance, used for both the standard and the scroll-edge toolbar states.
kit::BarAppearance defaultToolbarAppearance() { return kit::BarAppearance{}; }
}  // namespace

void PagerViewController::setupSystemToolbar() {
    auto* nav = navigationController();
    if (!nav) return;
    nav->toolbar()->standardAppearance = defaultToolbarAppearance();
    nav->toolbar()->scrollEdgeAppearance = defaultToolbarAppearance();
    nav->navigationBar()->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
}

void PagerViewController::setupCustomToolbar() {
    // The custom look reuses the system setup and only adds a white tint so the image-only items
    // stay visible on black.
    setupSystemToolbar();
    if (auto* nav = navigationController()) nav->toolbar()->setTintColor(kit::Color::whiteColor());
}

void PagerViewController::setupSystemBarItems() {
    // The helper captures raw this, but it is used only during this call; the actions it returns
    // hold the pager weakly.
    auto act = [this](void (PagerViewController::*m)()) { return action(m); };
    using Item = kit::BarButtonItem;
    auto trash = Item::withSystemItem(Item::SystemItem::trash, act(&PagerViewController::deleteAsset));
    heartButton = Item::withImage(kit::Image::systemNamed("heart"), act(&PagerViewController::favoriteAsset));
    auto share = Item::withSystemItem(Item::SystemItem::action, act(&PagerViewController::shareAsset));
    // The flexible spaces centre the heart between trash on the left and share on the right.
    // heartButton is kept so updateHeartButton can swap its image later.
    setToolbarItems({trash, Item::withSystemItem(Item::SystemItem::flexibleSpace), heartButton,
                     Item::withSystemItem(Item::SystemItem::flexibleSpace), share});
    navigationItem().setRightBarButtonItem(Item::withSystemItem(Item::SystemItem::camera, act(&PagerViewController::popCamera)));
}

void PagerViewController::setupCustomBarItems() {
    auto act = [this](void (PagerViewController::*m)()) { return action(m); };
    using Item = kit::BarButtonItem;
    auto trash = Item::withImage(kit::Image::systemNamed("trash"), act(&PagerViewController::deleteAsset));
    heartButton = Item::withImage(kit::Image::systemNamed("heart"), act(&PagerViewController::favoriteAsset));
    auto share = Item::withImage(kit::Image::systemNamed("square.and.arrow.up"), act(&PagerViewController::shareAsset));
    setToolbarItems({trash, Item::withSystemItem(Item::SystemItem::flexibleSpace), heartButton,
                     Item::withSystemItem(Item::SystemItem::flexibleSpace), share});
    // 14 is the symbol point size inside the 44 by 44 blurred circle built by
    // makeCircularBarButton.
    navigationItem().setRightBarButtonItem(
        makeCircularBarButton("camera", kit::Color::whiteColor(), act(&PagerViewController::popCamera), 14));
    navigationItem().setLeftBarButtonItem(makeBackButton());
    // An empty back title so any controller pushed on top shows no "Photos" label.
    navigationItem().setBackButtonTitle(std::string());
}

std::shared_ptr<kit::BarButtonItem> PagerViewController::makeBackButton() {
    auto button = kit::Button::make(kit::ButtonType::system);
    button->setImage(kit::Image::systemNamed("chevron.left"));
    button->setTitle(kit::NSLocalizedString("Photos"));
    button->setTintColor(kit::Color::whiteColor());
    button->setTitleColor(kit::Color::whiteColor());
    // The 6-point right inset on the image separates the chevron from the title.
    button->setImageEdgeInsets(kit::EdgeInsets{0, 0, 0, 6});
    button->setContentEdgeInsets(kit::EdgeInsets{8, 12, 8, 16});
    auto blur = kit::VisualEffectView::make(kit::BlurEffect{kit::BlurEffectStyle::systemThinMaterial});
    blur->setUserInteractionEnabled(false);
    blur->layer()->setCornerRadius(18);
    blur->setClipsToBounds(true);
    // Inserted at index 0 so the blur sits behind the button's image and title, and with
    // interaction off it never takes the tap.
    button->insertSubview(blur, 0);
    kit::Size size = button->intrinsicContentSize();
    // The height is at least 36, so an intrinsic height of 30 becomes 36; the corner radius of 18
    // then makes a full pill.
    button->setFrame(kit::Rect(0, 0, size.width, std::max(36.0, size.height)));
    blur->setFrame(button->bounds());
    std::weak_ptr<PagerViewController> weak = std::static_pointer_cast<PagerViewController>(shared_from_this());
    // The weak capture keeps the button from holding the pager alive.
    button->addTarget([weak] {
        if (auto s = weak.lock()) s->didTapCustomBack();
    }, kit::ControlEvent::touchUpInside);
    return kit::BarButtonItem::withCustomView(button);
}

std::shared_ptr<kit::BarButtonItem> PagerViewController::makeCircularBarButton(const std::string& symbol, kit::Color tint,
                                                                               std::function<void()> action, double pointSize) {
    auto button = kit::Button::make(kit::ButtonType::system);
    button->setImage(kit::Image::systemNamed(symbol, kit::SymbolConfiguration{pointSize, kit::FontWeight::medium}));
    button->setTintColor(tint);
    button->addTarget(std::move(action), kit::ControlEvent::touchUpInside);
    auto blur = kit::VisualEffectView::make(kit::BlurEffect{kit::BlurEffectStyle::systemThinMaterialDark});
    blur->setUserInteractionEnabled(false);
    blur->layer()->setMasksToBounds(true);
    auto container = CircularContainerView::make(kit::Rect(0, 0, 44, 44));
    container->setClipsToBounds(true);
    container->addSubview(blur);
    container->addSubview(button);
    // Blur and button are both pinned to all four edges of the container, so the whole 44-point
    // circle is tappable and blurred.
    for (auto& v : {std::static_pointer_cast<kit::View>(blur), std::static_pointer_cast<kit::View>(button)}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*v, *container));
    }
    kit::LayoutConstraint::activate({container->widthAnchor().constraintEqualToConstant(44),
                                     container->heightAnchor().constraintEqualToConstant(44)});
    return kit::BarButtonItem::withCustomView(container);
}

void PagerViewController::updateHeartButton(const kit::AssetPtr& asset) {
    if (!heartButton || !asset) return;
    // alwaysOriginal keeps the accent colour on the filled heart instead of letting the toolbar
    // tint repaint it; an unfavourited asset gets the plain outline.
    heartButton->image = asset->isFavorite
                             ? kit::Image::systemNamed("heart.fill")->withTintColor(paletteAccent(), kit::ImageRenderingMode::alwaysOriginal)
                             : kit::Image::systemNamed("heart");
    // Bars rebuild their item views from the items.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == this) nav->refreshToolbar();
}

// --- Pages ---

std::shared_ptr<ZoomableDetailImage> PagerViewController::makeDetailPage(int index) {
    // Out-of-range indices give null, which the data-source methods pass on at either end of the
    // list.
    if (index < 0 || index >= static_cast<int>(localAssets.size())) return nullptr;
    return ZoomableDetailImage::make(localAssets[static_cast<size_t>(index)], index);
}

std::shared_ptr<ZoomableDetailImage> PagerViewController::visiblePage() const {
    if (!pageViewController || pageViewController->viewControllers().empty()) return nullptr;
    // dynamic_pointer_cast returns null when the front page is not a ZoomableDetailImage.
    return std::dynamic_pointer_cast<ZoomableDetailImage>(pageViewController->viewControllers().front());
}

std::shared_ptr<kit::ViewController> PagerViewController::viewControllerBefore(kit::PageViewController&, kit::ViewController&) {
    // Paging is inverted: the page to the left is the next older asset at the higher index. With
    // currentIndex 3 this builds page 4, and at the last index it returns null.
    return makeDetailPage(currentIndex + 1);
}

std::shared_ptr<kit::ViewController> PagerViewController::viewControllerAfter(kit::PageViewController&, kit::ViewController&) {
    // With currentIndex 0 this asks for index -1 and gets null, so the newest asset has no page to
    // its right.
    return makeDetailPage(currentIndex - 1);
}

void PagerViewController::willTransitionTo(kit::PageViewController&, const std::vector<std::shared_ptr<kit::ViewController>>& pending) {
    // The delegate hears the pending page's index as soon as the swipe starts. didFinishAnimating
    // reports again once the swipe lands.
    if (pending.empty()) return;
    auto page = std::dynamic_pointer_cast<ZoomableDetailImage>(pending.front());
    if (!page) return;
    if (auto d = pagerDelegate.lock()) d->didScrollToIndex(page->index);
}

void PagerViewController::didFinishAnimating(kit::PageViewController&, bool, const std::vector<std::shared_ptr<kit::ViewController>>&,
                                             bool completed) {
    // An abandoned swipe leaves currentIndex and the heart as they were.
    if (!completed) return;
    if (auto page = visiblePage()) currentIndex = page->index;
    // currentIndex comes from a built page's index, so only the upper bound can be stale after a
    // library change.
    if (currentIndex < static_cast<int>(localAssets.size())) {
        kit::print("transition is getting called, marked as complete");
        if (auto d = pagerDelegate.lock()) d->didScrollToIndex(currentIndex);
        updateHeartButton(localAssets[static_cast<size_t>(currentIndex)]);
    }
}

// --- Actions ---

void PagerViewController::toggleVisibility() {
    // The flag is kept so viewWillAppear can restore the toolbar when the pager reappears.
    areControlsVisible = !areControlsVisible;
    if (auto* nav = navigationController()) {
        nav->setToolbarHidden(!areControlsVisible, true);
        nav->setNavigationBarHidden(!areControlsVisible, true);
    }
}

void PagerViewController::popCamera() {
    // Portrait is requested before dismissing, so the orientation lock is already in place when
    // the camera screen returns.
    if (auto* appDelegate = AppDelegate::current()) appDelegate->restrictOrientation = kit::InterfaceOrientationMask::portrait;
    if (auto* nav = navigationController()) nav->dismiss(true);
}

void PagerViewController::didTapCustomBack() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void PagerViewController::deleteAsset() {
    kit::print("Delete button tapped for asset at index " + std::to_string(currentIndex));
    // Out-of-range guard shared with favoriteAsset. localAssets is not edited here; the list
    // shrinks only when the deletion comes back through handleChange.
    if (currentIndex < 0 || currentIndex >= static_cast<int>(localAssets.size())) return;
    feedbackGenerator->impactOccurred();
    assetManager->deleteAssets({localAssets[static_cast<size_t>(currentIndex)]});
}

void PagerViewController::favoriteAsset() {
    kit::print("Favorite button tapped for asset at index " + std::to_string(currentIndex));
    if (currentIndex < 0 || currentIndex >= static_cast<int>(localAssets.size())) return;
    feedbackGenerator->impactOccurred();
    // The heart is not updated here; it changes when the manager reports this asset among the
    // changed assets.
    assetManager->toggleFavorite(localAssets[static_cast<size_t>(currentIndex)]);
}

void PagerViewController::shareAsset() {
    // The haptic fires before the check, so a tap with no loaded image still gives feedback.
    feedbackGenerator->impactOccurred();
    auto page = visiblePage();
    if (!page || !page->imgView->image()) return;
    // Shares the image the page is currently displaying.
    auto sheet = kit::ActivityViewController::make({kit::ActivityItem::ofImage(page->imgView->image())});
    present(sheet, true);
}

// --- Library changes ---

void PagerViewController::subscribeToAssetChanges() {
    std::weak_ptr<PagerViewController> weak = std::static_pointer_cast<PagerViewController>(shared_from_this());
    // The token is kept in cancellables, so the subscription lasts as long as the pager.
    cancellables.push_back(assetManager->changes().sink([weak](const AssetChange& change) {
        if (auto s = weak.lock()) s->handleChange(change);
    }));
}

void PagerViewController::handleChange(const AssetChange& change) {
    kit::print("Received a change from AssetManager.");
    if (auto snapshot = change.asSnapshot()) {
        kit::print("Received full snapshot. Reloading UI.");
        int count = static_cast<int>(snapshot->assets.size());
        // The index is clamped into the new list: with 5 assets and currentIndex 7 it becomes 4;
        // with 0 assets, max(0, -1) gives 0.
        currentIndex = std::max(0, std::min(count - 1, currentIndex));
        // Only the list and index change here; the visible page is left as it is.
        localAssets = snapshot->assets;
        return;
    }
    const auto* inc = change.asIncremental();
    kit::print("Received incremental change. Deletions: " + describe(inc->deletions) + ", Insertions: " +
               describe(inc->insertions) + ", Changes: " + describe(inc->changes));
    handleIncrementalChange(inc->deletions.assets, inc->insertions.assets, inc->changes.assets);
}

namespace {
bool contains(const std::vector<kit::AssetPtr>& list, const kit::AssetPtr& asset) {
    // Equality goes through isEqual, and null entries on either side never match.
    return std::any_of(list.begin(), list.end(), [&](const kit::AssetPtr& a) { return a && asset && a->isEqual(*asset); });
}
}  // namespace

void PagerViewController::handleIncrementalChange(const std::vector<kit::AssetPtr>& deletedAssets,
                                                  const std::vector<kit::AssetPtr>& insertedAssets,
                                                  const std::vector<kit::AssetPtr>& changedAssets) {
    // With no valid current asset there is nothing to follow, so the change is ignored.
    if (localAssets.empty() || currentIndex >= static_cast<int>(localAssets.size()) || currentIndex < 0) return;
    int oldIndex = currentIndex;
    kit::AssetPtr currentAsset = localAssets[static_cast<size_t>(oldIndex)];
    // The new list is rebuilt from the manager with its active filter, not from the change's own
    // vectors.
    auto updated = filteredAssets(assetManager->internalAssets(), assetManager->activeFilter());
    int newIndex = -1;
    for (size_t i = 0; i < updated.size(); ++i)
        if (updated[i]->localIdentifier == currentAsset->localIdentifier) {
            newIndex = static_cast<int>(i);
            break;
        }
    // When the asset has disappeared, the old index is clamped into the new list. With 10 assets,
    // showing index 9 and deleting it, the new list has 9, so newIndex = min(8, 9) = 8.
    if (newIndex < 0) newIndex = std::max(0, std::min(static_cast<int>(updated.size()) - 1, oldIndex));
    bool wasDeleted = contains(deletedAssets, currentAsset);
    kit::print("Old index: " + std::to_string(oldIndex) + ". New calculated index: " + std::to_string(newIndex) +
               ". Asset was deleted: " + (wasDeleted ? "true" : "false"));
    localAssets = std::move(updated);
    if (wasDeleted) {
        kit::print("Current asset was deleted. Navigating to index " + std::to_string(newIndex) + ".");
        if (auto page = makeDetailPage(newIndex))
            pageViewController->setViewControllers(
                {page}, newIndex >= oldIndex ? kit::PageNavigationDirection::reverse : kit::PageNavigationDirection::forward, true);
        if (newIndex < static_cast<int>(localAssets.size())) updateHeartButton(localAssets[static_cast<size_t>(newIndex)]);
    }
    currentIndex = newIndex;
    if (newIndex < static_cast<int>(localAssets.size())) {
        const auto& shown = localAssets[static_cast<size_t>(newIndex)];
        if (contains(changedAssets, shown)) {
            kit::print("Current asset at index " + std::to_string(newIndex) + " was modified.");
            updateHeartButton(shown);
        }
        // If the current asset survived but others were inserted or removed, its page is rebuilt
        // without animation. Its stored index then matches the new list, since didFinishAnimating
        // reads page->index.
        if (!wasDeleted && (!deletedAssets.empty() || !insertedAssets.empty())) {
            kit::print("updating the view controllers stack!");
            if (auto page = makeDetailPage(currentIndex))
                pageViewController->setViewControllers({page}, kit::PageNavigationDirection::forward, false);
        }
    }
}

}  // namespace velmora
