// The zoom transitions between the camera's thumbnail, the grid and the pager, and the pager's
// pan-to-dismiss, with the real screens over a real library on a manual clock.
#include <cmath>
#include <limits>

#include "GalleryTestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Gallery/CustomInteractiveTransitionManager.h"
#include "Velmora/Gallery/GalleryEntry.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "Velmora/Gallery/StaticTransitionAnimator.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"

using namespace velmora;
using gallerytest::GalleryTest;

namespace {

// Reads the presentation layer, so mid-animation values are seen. Position is the layer's centre,
// and the origin is the centre minus half the bounds.
kit::Rect rectOnScreen(const kit::View& v) {
    auto b = std::get<kit::Rect>(*v.layer()->presentationValue("bounds"));
    auto p = std::get<kit::Point>(*v.layer()->presentationValue("position"));
    return kit::Rect(p.x - b.width() / 2, p.y - b.height() / 2, b.width(), b.height());
}

void expectNear(kit::Rect a, kit::Rect b) {
    EXPECT_NEAR(a.minX(), b.minX(), 1e-6);
    EXPECT_NEAR(a.minY(), b.minY(), 1e-6);
    EXPECT_NEAR(a.width(), b.width(), 1e-6);
    EXPECT_NEAR(a.height(), b.height(), 1e-6);
}

// The stand-in that flies: the top view of the transition container (the window's top view).
std::shared_ptr<kit::ImageView> flyingSnapshot(kit::Window& window) {
    // Returns null when the window or its top view has no subviews, or when the top subview is not
    // an ImageView.
    if (window.subviews().empty()) return nullptr;
    auto& container = window.subviews().back();
    if (container->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<kit::ImageView>(container->subviews().back());
}

}  // namespace

// Worked cases: 4000x3000 in 300x600 is wider (1.33 > 0.5), giving height 225 and y = 100 + (600 −
// 225) / 2 = 287.5. In 600x300 it fills the height, giving width 400 and x = 20 + (600 − 400) / 2
// = 120. With equal ratios the height branch gives y 0 rather than the frame's 50.
TEST(AspectFitFrame, PlacesTheImageByTheViewsBoundsAndFrame) {
    struct Case {
        const char* name;
        kit::Size image;
        kit::Rect frame;
        kit::Rect expected;
        const char* viewRatio;
        const char* imageRatio;
    } cases[] = {
        {"wider image: full width, centred vertically", {4000, 3000}, {0, 100, 300, 600}, {0, 287.5, 300, 225}, "0.5", "1.3333333333333333"},
        {"taller image: full height, centred horizontally", {4000, 3000}, {20, 0, 600, 300}, {120, 0, 400, 300}, "2.0", "1.3333333333333333"},
        {"equal ratios take the full height", {400, 300}, {10, 50, 80, 60}, {10, 0, 80, 60}, "1.3333333333333333", "1.3333333333333333"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ConsoleCapture console;
        auto view = kit::View::make(c.frame);
        // The bitmap is one hundredth of the case size with scale 0.01, so the image's point size
        // is the case's size, for example 40x30 pixels giving 4000x3000.
        kit::Bitmap bitmap(static_cast<int>(c.image.width / 100), static_cast<int>(c.image.height / 100));
        auto image = kit::Image::fromBitmap(std::make_shared<const kit::Bitmap>(bitmap), 0.01);
        EXPECT_EQ(aspectFitFrame(*image, *view), c.expected);
        // The ratios are logged as width over height: the view's first, then the image's.
        EXPECT_EQ(console.lines(), (std::vector<std::string>{std::string("view ratio is ") + c.viewRatio,
                                                             std::string("image ratio is ") + c.imageRatio}));
    }
}

// Each case pairs a transition type with participants it cannot resolve. The animator must log the
// case's line, add the "to" view to the container, report completion as true and keep no property
// animator.
TEST(StaticTransition, ParticipantsThatCannotBeResolvedAreLoggedAndTheMoveStillEnds) {
    struct Offering : kit::ViewController, TransitionProtocol {
        std::shared_ptr<kit::ImageView> imageView = kit::ImageView::make();
        std::shared_ptr<kit::ImageView> transitionImageView() override { return imageView; }
        void hideTransitionImageView() override {}
        void showTransitionImageView() override {}
    };
    // Plain controllers offer no transition image view; Offering does; navOf wraps a controller as
    // a navigation stack's top.
    auto plain = [] { return std::make_shared<kit::ViewController>(); };
    auto offering = [] { return std::make_shared<Offering>(); };
    auto navOf = [](std::shared_ptr<kit::ViewController> top) { return kit::NavigationController::make(std::move(top)); };
    struct Case {
        const char* line;
        TransitionType type;
        std::shared_ptr<kit::ViewController> from, to;
    } cases[] = {
        {"failed to retrieve nvc from context", TransitionType::presentWithNavControllerAsFrom, offering(), offering()},
        {"failed to retrieve visibleVC from nvc, ERROR", TransitionType::presentWithNavControllerAsFrom, offering(), navOf(plain())},
        {"failed to retrieve to from context, ERROR", TransitionType::presentWithNavControllerAsFrom, plain(), navOf(offering())},
        {"dismiss with nav controller as to case, ERROR", TransitionType::dismissWithNavControllerAsTo, navOf(plain()), offering()},
        {"present case, either no or from found!", TransitionType::present, offering(), plain()},
        {"present case, either no or from found!", TransitionType::dismiss, plain(), offering()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        kit::ConsoleCapture console;
        std::optional<bool> completed;
        auto container = kit::View::make(kit::Rect(0, 0, 390, 844));
        auto context = std::make_shared<kit::ViewControllerContextTransitioning>(
            container, c.from, c.to, c.from->view(), c.to->view(), true, false, [&](bool done) { completed = done; });
        // The animator gets the transition type, a system image and a null final argument.
        auto animator = StaticTransitionAnimator::make(c.type, kit::Image::systemNamed("photo"), nullptr);
        animator->animateTransition(*context);
        EXPECT_TRUE(console.contains(c.line));
        ASSERT_TRUE(completed.has_value()) << "the interface must not stay blocked";
        EXPECT_TRUE(*completed);
        EXPECT_EQ(c.to->view()->superview(), container.get());
        EXPECT_FALSE(animator->propertyAnimator);
    }
    // Without a "to" view nothing is animated and the move does not take place.
    std::optional<bool> completed;
    auto from = offering();
    auto container = kit::View::make(kit::Rect(0, 0, 390, 844));
    auto context = std::make_shared<kit::ViewControllerContextTransitioning>(container, from, offering(), from->view(), nullptr,
                                                                             true, false, [&](bool done) { completed = done; });
    // With a null "to" view, completion reports false.
    StaticTransitionAnimator::make(TransitionType::present, nullptr, nullptr)->animateTransition(*context);
    EXPECT_EQ(completed, std::optional<bool>(false));
}

// The app's camera screen over a library of photographs, with the app delegate for the
// orientation lock and a connected scene for the interface orientation.
class CameraGalleryTest : public GalleryTest {
protected:
    void SetUp() override {
        GalleryTest::SetUp();
        // Overwrite flag 0: an existing POCL_CACHE_DIR is kept.
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        appDelegate = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(appDelegate);
        kit::Application::shared().connectScene();
    }
    void TearDown() override {
        // The shared manager's delegate is cleared, the scenes disconnected and the camera
        // released before the base teardown.
        SharedManager::shared().delegate = nullptr;
        kit::Application::shared().disconnectAllScenes();
        camera.reset();
        GalleryTest::TearDown();
    }
    void showCamera(int photographs) {
        // ids[0] is the first photograph added, which the gallery opens on as the newest. With 40
        // photographs, 40 * i wraps modulo 256 through the uint8_t cast.
        for (int i = 0; i < photographs; ++i) ids.push_back(addSolid(static_cast<uint8_t>(40 * i), 120, 200, 1000 - i * 10, 160, 120));
        // Past the first launch: no campaign pop-up over the camera screen.
        kit::UserDefaults::standard().setBool("promoPopupShown", true);
        camera = ViewController::make();
        window->setRootViewController(camera);
        settle();
    }
    std::shared_ptr<kit::NavigationController> openGallery() {
        camera->presentGallery();
        settle();
        auto nav = std::dynamic_pointer_cast<kit::NavigationController>(camera->presentedViewController());
        EXPECT_TRUE(nav);
        return nav;
    }
    std::shared_ptr<PagerViewController> pagerOf(kit::NavigationController& nav) {
        // Null when the navigation stack's top is not a pager.
        return std::dynamic_pointer_cast<PagerViewController>(nav.topViewController());
    }
    std::shared_ptr<AppDelegate> appDelegate;
    std::shared_ptr<ViewController> camera;
    std::vector<std::string> ids;
};

TEST_F(CameraGalleryTest, GalleryOpensFromTheThumbnailAndClosesIntoIt) {
    showCamera(3);
    ASSERT_TRUE(camera->thumbnail->image());
    kit::Rect thumbnail = camera->thumbnail->convertRectTo(camera->thumbnail->bounds(), nullptr);
    kit::ConsoleCapture console;
    camera->presentGallery();
    EXPECT_TRUE(console.contains("animations started"));
    auto snapshot = flyingSnapshot(*window);
    ASSERT_TRUE(snapshot);
    // The model frame holds the end value at once: 390 wide at 4:3 is 292.5 high, centred at y =
    // (844 − 292.5) / 2 = 275.75.
    EXPECT_EQ(snapshot->frame(), kit::Rect(0, (844 - 292.5) / 2, 390, 292.5));  // the model is at the end at once
    EXPECT_EQ(rectOnScreen(*snapshot), thumbnail) << "starts on the thumbnail (aspect fill: its frame)";
    EXPECT_TRUE(camera->thumbnail->isHidden());
    // 0.1 s on the manual clock lands mid-flight, where the presented rect has grown past the
    // thumbnail.
    settle(0.1);
    kit::Rect mid = rectOnScreen(*snapshot);
    EXPECT_GT(mid.width(), thumbnail.width());
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(camera->presentedViewController());
    ASSERT_TRUE(nav);
    auto pager = pagerOf(*nav);
    ASSERT_TRUE(pager && pager->visiblePage());
    // The destination page's image view stays hidden while the snapshot flies in.
    EXPECT_TRUE(pager->visiblePage()->imgView->isHidden());
    settle();
    EXPECT_EQ(snapshot->superview(), nullptr);
    EXPECT_FALSE(camera->thumbnail->isHidden());
    EXPECT_FALSE(pager->visiblePage()->imgView->isHidden());
    EXPECT_EQ(nav->view()->superview(), window.get());
    EXPECT_EQ(pager->visiblePage()->asset->localIdentifier, ids[0]);
    // The end: the newest page's picture, fitted in the screen (4:3 on 390 wide), with its look.
    EXPECT_EQ(snapshot->frame(), kit::Rect(0, (844 - 292.5) / 2, 390, 292.5));
    EXPECT_EQ(snapshot->layer()->cornerRadius(), pager->visiblePage()->imgView->layer()->cornerRadius());

    // Back from the pager's camera button: the snapshot ends on the thumbnail with its look.
    console.clear();
    // The pager's camera button dismisses with the static transition, and the snapshot lands on
    // the thumbnail with its radius 10, border 1.5 and border colour.
    pager->popCamera();
    EXPECT_TRUE(console.contains("returning the static transition!"));
    snapshot = flyingSnapshot(*window);
    ASSERT_TRUE(snapshot);
    settle();
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_EQ(snapshot->frame(), thumbnail);
    EXPECT_EQ(snapshot->layer()->cornerRadius(), 10);
    EXPECT_EQ(snapshot->layer()->borderWidth(), 1.5);
    EXPECT_EQ(snapshot->layer()->borderColor(), camera->thumbnail->layer()->borderColor());
    EXPECT_FALSE(camera->thumbnail->isHidden());
    EXPECT_EQ(camera->view()->alpha(), 1);
    // Once the camera is back, the orientation lock is 2.
    EXPECT_EQ(appDelegate->restrictOrientation, 2);
}

TEST_F(CameraGalleryTest, AnEmptyLibraryOpensWithTheBuiltInPresentation) {
    showCamera(0);
    // An empty library yields no present animator, so the built-in presentation runs and
    // "animations started" is never logged.
    EXPECT_FALSE(camera->makePresentAnimator());
    kit::ConsoleCapture console;
    auto nav = openGallery();
    ASSERT_TRUE(nav);
    EXPECT_FALSE(console.contains("animations started"));
    auto pager = pagerOf(*nav);
    EXPECT_FALSE(pager->visiblePage());
    EXPECT_FALSE(pager->makeDismissAnimator());
    // Without a page the pager offers a new empty image view each time.
    EXPECT_NE(pager->transitionImageView(), pager->transitionImageView());
    EXPECT_FALSE(pager->transitionImageView()->superview());
}

TEST_F(CameraGalleryTest, PushFromACellAndPopToACellThatIsNotOnScreenOrWasDeleted) {
    showCamera(40);
    auto nav = openGallery();
    ASSERT_TRUE(nav);
    // Pops without animation from the pager the gallery opens on to the grid beneath it.
    nav->popViewController(false);
    settle();
    auto grid = std::dynamic_pointer_cast<GalleryViewController>(nav->topViewController());
    ASSERT_TRUE(grid);

    // A tap on the newest cell pushes a pager that flies out of the cell.
    grid->collectionView()->scrollToItem(kit::IndexPath{0, 0}, kit::CollectionViewScrollPosition::bottom, false);
    settle();
    auto cell = std::dynamic_pointer_cast<HomeCollectionViewCell>(grid->collectionView()->cellForItemAt(kit::IndexPath{0, 0}));
    ASSERT_TRUE(cell && cell->imageView->image());
    // The cell's image rect in window coordinates, where the pushed snapshot must start.
    kit::Rect cellFrame = cell->imageView->convertRectTo(cell->imageView->bounds(), nullptr);
    kit::ConsoleCapture console;
    grid->didSelectItemAt(*grid->collectionView(), kit::IndexPath{0, 0});
    EXPECT_TRUE(console.contains("called at all?"));
    EXPECT_TRUE(console.contains("push triggered!"));
    // The push logs "push triggered!" but must not log "Push operation triggered!".
    EXPECT_TRUE(console.contains("Push operation triggered!") == false);
    // Pushes and pops fly inside the navigation controller's view.
    auto flying = [&]() -> std::shared_ptr<kit::ImageView> {
        for (auto& v : nav->view()->subviews())
            if (!v->subviews().empty())
                if (auto s = std::dynamic_pointer_cast<kit::ImageView>(v->subviews().back()); s && s->image()) return s;
        return nullptr;
    };
    auto snapshot = flying();
    ASSERT_TRUE(snapshot);
    expectNear(rectOnScreen(*snapshot), cellFrame);
    EXPECT_TRUE(cell->imageView->isHidden());
    settle();
    EXPECT_FALSE(cell->imageView->isHidden());
    auto pager = pagerOf(*nav);
    ASSERT_TRUE(pager);

    // The grid's cell for the index in view is far off screen: the pop shrinks into the corner.
    grid->indexToScrollTo = 39;
    EXPECT_FALSE(grid->collectionView()->cellForItemAt(kit::IndexPath{0, 39}));
    console.clear();
    pager->didTapCustomBack();
    EXPECT_TRUE(console.contains("Pop operation triggered!"));
    snapshot = flying();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->frame(), kit::Rect()) << "it shrinks into the top left corner";
    settle();
    EXPECT_EQ(nav->topViewController(), grid);

    // The photograph on screen is deleted elsewhere while it is the only one left for its index:
    // its cell goes, the page stays, and the pop takes the same fallback.
    grid->didSelectItemAt(*grid->collectionView(), kit::IndexPath{0, 0});
    settle();
    pager = pagerOf(*nav);
    ASSERT_TRUE(pager && pager->visiblePage());
    // The visible page's asset is deleted through the library, and the call's result must be
    // falsy.
    ASSERT_FALSE(library->performChangesAndWait(
        [&] { kit::AssetChangeRequest::deleteAssets({pager->visiblePage()->asset}); }));
    settle();
    // 45 is past the 39 items left after the deletion, and the pop must still return to the grid.
    grid->indexToScrollTo = 45;  // past the end of the list
    pager->didTapCustomBack();
    settle();
    EXPECT_EQ(nav->topViewController(), grid);
}

TEST_F(CameraGalleryTest, PanDownClosesPastTheThresholdsAndSpringsBackBelowThem) {
    showCamera(2);
    struct Case {
        const char* name;
        double distance, seconds;
        bool closes;
    } cases[] = {
        {"150 pt slowly: progress 0.5 > 0.45", 150, 1.5, true},
        {"120 pt fast: velocity > 500", 120, 0.1, true},
        {"120 pt slowly springs back", 120, 1.5, false},
        {"upwards: progress stays 0", -150, 1.5, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto nav = openGallery();
        ASSERT_TRUE(nav);
        auto pager = pagerOf(*nav);
        ASSERT_TRUE(pager && pager->visiblePage() && pager->visiblePage()->imgView->image());
        // Set to 26 so the test can see the lock switch to 2 during the pan and return on a
        // spring-back.
        appDelegate->restrictOrientation = 26;
        kit::ConsoleCapture console;
        // The final false keeps the finger down, so the mid-pan state can be checked before
        // touchUp.
        window->drag({195, 400}, {195, 400 + c.distance}, 15, c.seconds, false);
        auto manager = pager->interactiveDismissManager;
        ASSERT_TRUE(manager->transitionContext) << "portrait: the dismissal follows the finger";
        EXPECT_EQ(appDelegate->restrictOrientation, 2);
        // Matches fittedFrame for a 4:3 picture on a 390x844 screen.
        EXPECT_TRUE(console.contains("✅ Correctly calculated start frame is (0.0, 275.75, 390.0, 292.5) ... "));
        double progress = CustomInteractiveTransitionManager::progressFor(c.distance);
        auto snapshot = manager->snapshotImageView;
        ASSERT_TRUE(snapshot);
        // At 150 pt: progress 0.5, scale 0.9, translation 135. The camera's alpha equals the
        // progress.
        EXPECT_NEAR(snapshot->transform().a, 1 - 0.2 * progress, 1e-9);
        EXPECT_NEAR(snapshot->transform().ty, c.distance * (1 - 0.2 * progress), 1e-9);
        EXPECT_NEAR(camera->view()->alpha(), progress, 1e-9);
        EXPECT_TRUE(pager->visiblePage()->imgView->isHidden());
        EXPECT_TRUE(camera->thumbnail->isHidden());
        window->touchUp({195, 400 + c.distance});
        settle();
        if (c.closes) {
            EXPECT_EQ(camera->presentedViewController(), nullptr);
            EXPECT_EQ(appDelegate->restrictOrientation, 2);
            EXPECT_EQ(camera->view()->superview(), window.get());
        } else {
            // A spring-back restores the lock to 26, returns the snapshot to its initial frame and
            // removes it, takes the camera view out of the window, and clears the manager so a new
            // pan can start.
            EXPECT_EQ(camera->presentedViewController(), nav);
            EXPECT_EQ(appDelegate->restrictOrientation, 26);
            EXPECT_EQ(snapshot->superview(), nullptr);
            EXPECT_EQ(snapshot->frame(), manager->initialFrame);
            EXPECT_FALSE(pager->visiblePage()->imgView->isHidden());
            EXPECT_EQ(nav->view()->superview(), window.get());
            EXPECT_EQ(camera->view()->window(), nullptr);
            EXPECT_FALSE(manager->transitionContext);
            EXPECT_FALSE(manager->didStartDismissal);
            // Another pan can start a new dismissal.
            window->drag({195, 400}, {195, 600}, 10, 1.0);
            settle();
            EXPECT_EQ(camera->presentedViewController(), nullptr);
        }
        EXPECT_FALSE(camera->thumbnail->isHidden());
    }
}

TEST_F(CameraGalleryTest, ASystemCancelledPanSpringsBackAndLandscapePansCloseWithoutFollowing) {
    showCamera(2);
    auto nav = openGallery();
    auto pager = pagerOf(*nav);
    window->drag({195, 400}, {195, 600}, 10, 0.5, false);
    ASSERT_TRUE(pager->interactiveDismissManager->transitionContext);
    // A system-cancelled touch springs back like a slow short pan.
    window->touchCancel();
    settle();
    EXPECT_EQ(camera->presentedViewController(), nav);
    EXPECT_EQ(appDelegate->restrictOrientation, 26);

    // Turned to landscape (the gallery allows it): the first pan event dismisses with the zoom
    // animation; the pan's further events change nothing.
    kit::Device::current().setOrientation(kit::DeviceOrientation::landscapeLeft);
    kit::ConsoleCapture console;
    // In landscape no interactive context is created; the first pan event starts the static zoom
    // dismissal.
    window->drag({195, 400}, {195, 450}, 10, 0.5, false);
    EXPECT_FALSE(pager->interactiveDismissManager->transitionContext);
    EXPECT_EQ(appDelegate->restrictOrientation, 2);
    EXPECT_TRUE(console.contains("returning the static transition!"));
    EXPECT_TRUE(console.contains("animations started"));
    window->touchUp({195, 450});
    settle();
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    // Portrait is restored for the tests that follow.
    kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
}

TEST(PanToDismiss, ProgressAndThresholds) {
    struct Case {
        double dy, velocity;
        double progress;
        bool finishes;
    } cases[] = {
        {150, 100, 0.5, true},   // past 0.45
        {120, 600, 0.4, true},   // fast enough
        {120, 200, 0.4, false},  // springs back
        {135, 500, 0.45, false}, // both thresholds are strict
        {-80, 0, 0, false},      // upwards counts as nothing
        {450, 0, 1, true},       // capped
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.dy);
        double p = CustomInteractiveTransitionManager::progressFor(c.dy);
        EXPECT_DOUBLE_EQ(p, c.progress);
        EXPECT_EQ(CustomInteractiveTransitionManager::shouldFinish(p, c.velocity), c.finishes);
    }
    // 4032x3024 fitted to 390x844: height 390 * 3024 / 4032 = 292.5, y = (844 − 292.5) / 2 =
    // 275.75. The turned case mirrors this on the x axis, and a zero height gives an empty rect.
    EXPECT_EQ(CustomInteractiveTransitionManager::fittedFrame({4032, 3024}, {0, 0, 390, 844}), kit::Rect(0, 275.75, 390, 292.5));
    EXPECT_EQ(CustomInteractiveTransitionManager::fittedFrame({3024, 4032}, {0, 0, 844, 390}), kit::Rect(275.75, 0, 292.5, 390));
    EXPECT_EQ(CustomInteractiveTransitionManager::fittedFrame({100, 0}, {0, 0, 390, 844}), kit::Rect());
}

TEST_F(CameraGalleryTest, TheSystemBarsOfVersion26FlyAndCloseAlike) {
    // With system version 26.0 the pager's right bar item is a system item without a custom view.
    // Opening and a 200 pt pan must behave as they do on other versions.
    kit::SimulatedDevice::shared().set("systemVersion", "26.0");
    showCamera(2);
    kit::ConsoleCapture console;
    auto nav = openGallery();
    ASSERT_TRUE(nav);
    EXPECT_TRUE(console.contains("animations started"));
    auto pager = pagerOf(*nav);
    ASSERT_TRUE(pager && pager->visiblePage());
    EXPECT_EQ(pager->navigationItem().rightBarButtonItems().front()->customView, nullptr) << "the system camera item";
    window->drag({195, 400}, {195, 600}, 10, 1.0);
    settle();
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_EQ(appDelegate->restrictOrientation, 2);
    EXPECT_FALSE(camera->thumbnail->isHidden());
}
