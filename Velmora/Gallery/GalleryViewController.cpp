#include "Velmora/Gallery/GalleryViewController.h"

#include <algorithm>

#include "Velmora/App/DismissToCamera.h"
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/BlurredBarButton.h"
#include "Velmora/Gallery/MenuManager.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/EdgeConstraints.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TransitionCoordinator.h"

namespace velmora {

namespace {
PassthroughToolbar* passthroughToolbar(kit::ViewController& vc) {
    auto* nav = vc.navigationController();
    return nav ? dynamic_cast<PassthroughToolbar*>(nav->toolbar().get()) : nullptr;
}
}  // namespace

GalleryViewController::GalleryViewController(std::shared_ptr<AssetManagerViewModel> model)
    : assetManager(std::move(model)),
      localAssets(assetManager ? assetManager->internalAssets() : std::vector<kit::AssetPtr>{}),
      topEffectView(GradientBlurView::make()),
      layout(std::make_shared<InvertedCollectionViewLayout>()),
      titleLabel(kit::Label::make()),
      subtitleLabel(kit::Label::make()) {
    titleLabel->setText(kit::NSLocalizedString("Gallery"));
    titleLabel->setFont(kit::Font::systemFont(34, kit::FontWeight::bold));
    titleLabel->setTextColor(kit::Color::whiteColor());  // the label colour of the dark style
    titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    subtitleLabel->setFont(kit::Font::systemFont(17, kit::FontWeight::semibold));
    subtitleLabel->setTextColor(kit::Color::whiteColor());
    subtitleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    subtitleLabel->layer()->setZPosition(1);
}

GalleryViewController::GalleryViewController(const kit::Coder&) : GalleryViewController(nullptr) {
    kit::fatal("init(coder:) has not been implemented");
}

GalleryViewController::~GalleryViewController() { kit::print("deinitializing gallery VC "); }

const std::shared_ptr<kit::CollectionView>& GalleryViewController::collectionView() {
    if (!collectionView_) collectionView_ = kit::CollectionView::make(kit::Rect{}, layout);
    return collectionView_;
}

std::shared_ptr<BlurredButton> GalleryViewController::selectButton() {
    if (!selectButton_) selectButton_ = BlurredButton::make();
    return selectButton_;
}

void GalleryViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    subscribeToAssetChanges();
    setupCollectionView();
    if (auto* toolbar = passthroughToolbar(*this)) toolbar->isPassthroughEnabled = true;
    view()->setBackgroundColor(kit::Color::black());
    setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    if (auto* nav = navigationController()) {
        kit::BarAppearance clear{kit::BarAppearance::Background::transparent, kit::Color::clear()};
        nav->navigationBar()->standardAppearance = clear;
        nav->navigationBar()->scrollEdgeAppearance = clear;
    }
    setupSubtitleLabel();
    setupSelectButton();
    if (isSystem26OrLater()) {
        setupMenuToolbar();
    } else {
        setupOptionsMenu();
        setupClearToolbar();
    }
    setupTopEffectView();
    subtitleLabel->setText(std::to_string(assetManager->internalAssets().size()) + " " + kit::NSLocalizedString("photos"));
}

void GalleryViewController::setupCollectionView() {
    auto& cv = collectionView();
    view()->addSubview(cv);
    cv->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate(kit::constraintsPinningEdges(*cv, *view()));
    cv->allowsMultipleSelection = true;
    cv->setBackgroundColor(kit::Color::black());
    auto self = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    cv->dataSource = std::static_pointer_cast<kit::CollectionViewDataSource>(self);
    cv->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
    cv->registerClass<HomeCollectionViewCell>("cell");
}

void GalleryViewController::setupSubtitleLabel() {
    view()->addSubview(subtitleLabel);
    double lift = isSystem26OrLater() ? (kit::Screen::main().bounds().height() / 852) * -16 : 0;
    kit::LayoutConstraint::activate({
        subtitleLabel->leadingAnchor().constraintEqualTo(view()->safeAreaLayoutGuide()->leadingAnchor(), 18),
        subtitleLabel->topAnchor().constraintEqualTo(view()->safeAreaLayoutGuide()->topAnchor(), lift),
    });
}

void GalleryViewController::setupSelectButton() {
    std::weak_ptr<GalleryViewController> weak = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    auto tap = [weak] {
        if (auto s = weak.lock()) s->didTapSelectionItem();
    };
    if (isSystem26OrLater()) {
        navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(kit::NSLocalizedString("Select"), tap));
        view()->addSubview(titleLabel);
        kit::LayoutConstraint::activate({
            titleLabel->leadingAnchor().constraintEqualTo(subtitleLabel->leadingAnchor()),
            titleLabel->bottomAnchor().constraintEqualTo(subtitleLabel->topAnchor(), -4),
        });
        return;
    }
    auto button = selectButton();
    button->setTitle(kit::NSLocalizedString("Select"));
    button->setTitleColor(kit::Color::whiteColor());
    button->addTarget(tap, kit::ControlEvent::touchUpInside);
    button->setContentEdgeInsets(kit::EdgeInsets{6, 12, 6, 12});
    button->titleLabel()->setFont(kit::Font::systemFont(14, kit::FontWeight::semibold));
    kit::Size s = button->intrinsicContentSize();
    button->setFrame(kit::Rect(0, 0, s.width, s.height));
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(button));
    titleLabel->setTranslatesAutoresizingMaskIntoConstraints(true);
    kit::Size t = titleLabel->intrinsicContentSize();
    titleLabel->setFrame(kit::Rect(0, 0, t.width, t.height));
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(titleLabel));
}

void GalleryViewController::setupTopEffectView() {
    view()->insertSubviewBelow(topEffectView, subtitleLabel.get());
    topEffectView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        topEffectView->topAnchor().constraintEqualTo(view()->topAnchor()),
        topEffectView->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
        topEffectView->trailingAnchor().constraintEqualTo(view()->trailingAnchor()),
        topEffectView->bottomAnchor().constraintEqualTo(subtitleLabel->bottomAnchor(), 10),
    });
}

void GalleryViewController::setupOptionsMenu() {
    auto self = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    std::weak_ptr<GalleryViewController> weak = self;
    auto [filterItem, filterButton] = makeBlurredBarButton("line.3.horizontal.decrease", kit::Color::whiteColor());
    filterButtonContainer = filterItem->customView;
    menuManager = std::make_shared<MenuManager>(weak, assetManager, filterButton);
    filterButton->menu = menuManager->makeOptionsMenu();
    filterButton->showsMenuAsPrimaryAction = true;
    auto [cameraItem, cameraButton] = makeBlurredBarButton("camera", kit::Color::whiteColor());
    cameraButtonContainer = cameraItem->customView;
    cameraButton->addTarget([weak] {
        if (auto s = weak.lock()) s->popRootCamera();
    }, kit::ControlEvent::touchUpInside);
    view()->insertSubviewAbove(filterButtonContainer, collectionView().get());
    view()->insertSubviewAbove(cameraButtonContainer, filterButtonContainer.get());
    for (auto& c : {filterButtonContainer, cameraButtonContainer}) c->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        filterButtonContainer->leadingAnchor().constraintEqualTo(view()->leadingAnchor(), 20),
        filterButtonContainer->bottomAnchor().constraintEqualTo(view()->bottomAnchor(), -30),
        cameraButtonContainer->trailingAnchor().constraintEqualTo(view()->trailingAnchor(), -20),
        cameraButtonContainer->bottomAnchor().constraintEqualTo(view()->bottomAnchor(), -30),
    });
}

void GalleryViewController::setupMenuToolbar() {
    auto* nav = navigationController();
    if (nav) {
        nav->toolbar()->standardAppearance = kit::BarAppearance{};
        nav->toolbar()->scrollEdgeAppearance = kit::BarAppearance{};
    }
    std::weak_ptr<GalleryViewController> weak = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    // The manager's button is one nothing shows; the toolbar item gets the rebuilt menu instead.
    menuManager = std::make_shared<MenuManager>(weak, assetManager, kit::Button::make(kit::ButtonType::system));
    auto filterItem = kit::BarButtonItem::withImage(kit::Image::systemNamed("line.3.horizontal.decrease"));
    filterItem->menu = menuManager->makeOptionsMenu();
    filterItem->tintColor = kit::Color::whiteColor();
    menuManager->barItem = filterItem;  // so that its check marks follow each choice
    auto cameraItem = kit::BarButtonItem::withImage(kit::Image::systemNamed("camera"), [weak] {
        if (auto s = weak.lock()) s->popRootCamera();
    });
    cameraItem->tintColor = kit::Color::whiteColor();
    setToolbarItems({filterItem, kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::flexibleSpace), cameraItem});
    if (nav) nav->setToolbarHidden(false, false);
}

void GalleryViewController::setupClearToolbar() {
    auto* nav = navigationController();
    if (!nav) return;
    kit::BarAppearance clear{kit::BarAppearance::Background::transparent, std::nullopt};
    nav->toolbar()->standardAppearance = clear;
    nav->toolbar()->scrollEdgeAppearance = clear;
    setToolbarItems({});
    nav->setToolbarHidden(false, false);
}

void GalleryViewController::popRootCamera() { dismissToCamera(*this); }

// --- Appearance and scrolling ---

void GalleryViewController::viewDidLayoutSubviews() {
    auto& cv = collectionView();
    if (!isFirstLayout || !(cv->contentSize().height > cv->bounds().height())) return;
    if (indexToScrollTo >= 0 && indexToScrollTo < static_cast<int>(localAssets.size()))
        cv->scrollToItem(kit::IndexPath{0, indexToScrollTo}, kit::CollectionViewScrollPosition::bottom, false);
    isFirstLayout = false;
    kit::EdgeInsets inset = cv->contentInset();
    inset.top = titleLabel->intrinsicContentSize().height + 2;
    cv->setContentInset(inset);
}

void GalleryViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    auto& cv = collectionView();
    if (cv->contentSize().height > cv->bounds().height() && shouldScrollInViewWillAppear) {
        view()->layoutIfNeeded();
        if (indexToScrollTo >= 0 && indexToScrollTo < static_cast<int>(localAssets.size()))
            cv->scrollToItem(kit::IndexPath{0, indexToScrollTo}, kit::CollectionViewScrollPosition::centeredVertically, false);
        shouldScrollInViewWillAppear = false;
    }
    if (!isSystem26OrLater()) {
        if (auto* nav = navigationController()) {
            kit::BarAppearance clear{kit::BarAppearance::Background::transparent, kit::Color::clear()};
            nav->toolbar()->standardAppearance = clear;
            nav->toolbar()->scrollEdgeAppearance = clear;
        }
        if (auto* toolbar = passthroughToolbar(*this)) toolbar->isPassthroughEnabled = true;
    }
}

void GalleryViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    shoulTriggerDidScroll = true;
}

void GalleryViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (!isSystem26OrLater())
        if (auto* toolbar = passthroughToolbar(*this)) toolbar->isPassthroughEnabled = false;
}

void GalleryViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    shouldScrollInViewWillAppear = false;
}

void GalleryViewController::viewWillTransitionToSize(kit::Size size,
                                                     const std::shared_ptr<kit::ViewControllerTransitionCoordinator>& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    auto l = std::dynamic_pointer_cast<InvertedCollectionViewLayout>(collectionView()->collectionViewLayout());
    if (!l) return;
    l->ignoreCache = true;
    l->prepareForRotation();
    std::weak_ptr<InvertedCollectionViewLayout> weak = l;
    coordinator->animateAlongsideTransition([weak] {
        if (auto grid = weak.lock()) grid->invalidateLayout();
    });
}

void GalleryViewController::scrollViewDidScroll(kit::ScrollView&) {
    if (!shoulTriggerDidScroll) return;
    auto visible = collectionView()->indexPathsForVisibleItems();
    if (visible.empty()) return;
    std::sort(visible.begin(), visible.end());
    int first = visible.front().row, last = visible.back().row;
    int n = static_cast<int>(localAssets.size());
    if (first >= n || last >= n || first < 0) return;
    auto a = localAssets[static_cast<size_t>(first)]->creationDate;
    auto b = localAssets[static_cast<size_t>(last)]->creationDate;
    if (!a || !b) return;
    subtitleLabel->setText(visibleDateRangeTitle(*a, *b));
}

std::string GalleryViewController::visibleDateRangeTitle(kit::Date first, kit::Date last) {
    kit::Calendar calendar = kit::Calendar::current();
    kit::DateFormatter dayMonth, full;
    dayMonth.dateFormat = "d MMM";
    full.dateFormat = "d MMM yyyy";
    if (calendar.isDateInSameDay(first, last)) return full.string(first);
    if (calendar.isDateInSameYear(first, last)) return dayMonth.string(first) + " - " + full.string(last);
    return full.string(first) + " - " + full.string(last);
}

// --- Collection view ---

int GalleryViewController::numberOfItemsInSection(kit::CollectionView&, int) { return static_cast<int>(localAssets.size()); }

std::shared_ptr<kit::CollectionViewCell> GalleryViewController::cellForItemAt(kit::CollectionView& cv, kit::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<HomeCollectionViewCell>(cv.dequeueReusableCell("cell", indexPath));
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(localAssets.size()))
        cell->setAsset(localAssets[static_cast<size_t>(indexPath.row)]);
    auto selected = cv.indexPathsForSelectedItems();
    if (std::find(selected.begin(), selected.end(), indexPath) != selected.end()) {
        kit::print("match for index path :  [0, " + std::to_string(indexPath.row) + "]");
        cell->selectionImageView->setHidden(false);
        cell->layer()->setOpacity(0.8);
    }
    return cell;
}

bool GalleryViewController::shouldSelectItemAt(kit::CollectionView& cv, kit::IndexPath indexPath) {
    if (isSelecting)
        if (auto cell = std::dynamic_pointer_cast<HomeCollectionViewCell>(cv.cellForItemAt(indexPath))) {
            tappedCell = cell;
            cell->setSelectionMarkHidden(cell->isSelected());
        }
    return true;
}

bool GalleryViewController::shouldDeselectItemAt(kit::CollectionView& cv, kit::IndexPath indexPath) {
    return shouldSelectItemAt(cv, indexPath);
}

void GalleryViewController::didSelectItemAt(kit::CollectionView& cv, kit::IndexPath indexPath) {
    tappedCell = std::dynamic_pointer_cast<HomeCollectionViewCell>(cv.cellForItemAt(indexPath));
    if (isSelecting) return;
    int index = 0;
    if (tappedCell && tappedCell->asset()) {
        for (size_t i = 0; i < localAssets.size(); ++i)
            if (localAssets[i]->localIdentifier == tappedCell->asset()->localIdentifier) {
                index = static_cast<int>(i);
                break;
            }
    }
    auto pager = PagerViewController::make(assetManager, index);
    pager->setOverrideUserInterfaceStyle(kit::UserInterfaceStyle::dark);
    pager->localAssets = localAssets;
    auto self = std::static_pointer_cast<GalleryViewController>(shared_from_this());
    pager->pagerDelegate = std::static_pointer_cast<PagerScrollDelegate>(self);
    auto* nav = navigationController();
    if (nav) nav->delegate = std::static_pointer_cast<kit::NavigationControllerDelegate>(self);
    indexToScrollTo = indexPath.row;
    cv.deselectItem(indexPath, false);
    if (nav) nav->pushViewController(pager, true);
}

void GalleryViewController::didScrollToIndex(int index) {
    kit::print("assigning new index to scroll to : " + std::to_string(index));
    indexToScrollTo = index;
    shouldScrollInViewWillAppear = true;
}

// --- Selection mode ---

void GalleryViewController::didTapSelectionItem() {
    isSelecting = !isSelecting;
    updateSelectionMode();
}

void GalleryViewController::updateSelectionMode() {
    kit::print(isSelecting ? "Entering selection mode." : "Exiting selection mode.");
    if (isSelecting) {
        setupSelectionToolbar();
        if (isSystem26OrLater()) {
            if (!navigationItem().rightBarButtonItems().empty())
                navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
                    kit::NSLocalizedString("Cancel"), navigationItem().rightBarButtonItems().front()->action));
        } else {
            if (cameraButtonContainer) cameraButtonContainer->setHidden(true);
            if (filterButtonContainer) filterButtonContainer->setHidden(true);
            selectButton()->setTitle(kit::NSLocalizedString("Cancel"));
            if (auto* toolbar = passthroughToolbar(*this)) toolbar->isPassthroughEnabled = false;
        }
        return;
    }
    auto& cv = collectionView();
    auto selected = cv->indexPathsForSelectedItems();
    for (auto& ip : selected) cv->deselectItem(ip, false);
    if (!selected.empty()) cv->reloadItems(selected);
    if (isSystem26OrLater()) {
        setupMenuToolbar();
        if (!navigationItem().rightBarButtonItems().empty())
            navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
                kit::NSLocalizedString("Select"), navigationItem().rightBarButtonItems().front()->action));
    } else {
        setupClearToolbar();
        selectButton()->setTitle(kit::NSLocalizedString("Select"));
        if (cameraButtonContainer) cameraButtonContainer->setHidden(false);
        if (filterButtonContainer) filterButtonContainer->setHidden(false);
        if (auto* toolbar = passthroughToolbar(*this)) toolbar->isPassthroughEnabled = true;
    }
}

}  // namespace velmora
