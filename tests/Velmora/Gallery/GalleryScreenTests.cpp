// The grid's cells and image loaders, the photo page, the pager and the ways back, over a real
// library of flat-colour photographs.
#include <fstream>

#include "GalleryTestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Gallery/AIPhotoManager.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/HomeCollectionViewCell.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "Velmora/Gallery/ZoomableDetailImage.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/photos/FetchResult.h"

using namespace gallerytest;
using velmora::PagerViewController;
using velmora::ZoomableDetailImage;

namespace {

// Looks the asset up through a new library fetch by local identifier, so the object returned
// reflects the library as it is at the time of the call.
kit::AssetPtr assetWithId(const std::shared_ptr<kit::PhotoLibrary>& library, const std::string& id) {
    return library->fetchAssets(std::vector<std::string>{id}).firstObject();
}

// The dominant colour of an image: its middle pixel.
std::array<int, 3> middleColour(const std::shared_ptr<kit::Image>& image) {
    // Rasterizes at scale 1 and reads the centre pixel; the test photographs are one flat colour,
    // so the centre stands for the whole picture and stays clear of any edge effects.
    kit::Bitmap b = image->rasterize(1);
    const uint8_t* p = b.pixel(b.width / 2, b.height / 2);
    return {p[0], p[1], p[2]};
}

// Compares channel by channel and fails as soon as one channel is off by more than the tolerance.
// For example, {0, 0, 245} against {0, 0, 250} passes (difference 5), but {0, 0, 230} fails
// (difference 20). The default of 12 leaves room for JPEG coding.
bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 12) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

}  // namespace

// --- Cells and loaders ---

TEST_F(GalleryTest, ReusedCellDropsTheOldResultAndShowsOnlyItsNewAsset) {
    // Two 120 × 160 photographs created at 100 and 200 seconds; their colours differ so the test
    // can tell from the pixels which one the cell ends up showing.
    auto red = assetWithId(library, addSolid(250, 0, 0, 100));
    auto blue = assetWithId(library, addSolid(0, 0, 250, 200));
    auto cell = std::make_shared<velmora::HomeCollectionViewCell>(kit::Rect(0, 0, 100, 100));
    cell->setAsset(red);
    // Setting an asset starts an image request at once, and the cell keeps that request's
    // identifier.
    ASSERT_TRUE(cell->imageRequestId);
    // Reused before the first request returns: the red request is cancelled and its result,
    // should it come, is dropped by the identifier guard.
    cell->prepareForReuse();
    // Reuse clears both the pending request identifier and the asset identifier, so any late red
    // result has nothing to match.
    EXPECT_FALSE(cell->imageRequestId);
    EXPECT_FALSE(cell->currentAssetId);
    cell->setAsset(blue);
    // Draining runs every queued result. If the red result were applied after the blue one, the
    // centre pixel below would be red.
    env.drain();
    ASSERT_TRUE(cell->imageView->image());
    EXPECT_TRUE(near(middleColour(cell->imageView->image()), {0, 0, 250}));
    // Once an image is shown, the grey placeholder background is cleared.
    EXPECT_EQ(cell->imageView->backgroundColor(), kit::Color::clear());

    // No asset: grey and empty.
    cell->setAsset(nullptr);
    // With a null asset the cell drops its image and returns to the two-thirds white placeholder.
    EXPECT_FALSE(cell->imageView->image());
    EXPECT_EQ(cell->imageView->backgroundColor(), kit::Color::white(2.0 / 3.0));
    // The selection look.
    cell->setSelectionMarkHidden(false);
    EXPECT_FALSE(cell->selectionImageView->isHidden());
    // The tick mark and the 0.8 layer opacity go together; hiding the mark restores full opacity.
    EXPECT_DOUBLE_EQ(cell->layer()->opacity(), 0.8);
    cell->setSelectionMarkHidden(true);
    EXPECT_DOUBLE_EQ(cell->layer()->opacity(), 1.0);
}

// Each of three broken files must end in the grey placeholder, a false completion from loadAsset
// and a console line naming the asset.
TEST_F(GalleryTest, MissingTruncatedOrLyingFilesGiveAGreyCellAndAFalseCompletion) {
    std::string missing = addSolid(10, 200, 10, 100);
    std::string truncated = addSolid(10, 10, 200, 200);
    std::string lying = addSolid(200, 200, 10, 300);
    // The first resource of a solid photograph is its JPEG, and this returns that resource's path
    // on disk.
    auto fileOf = [&](const std::string& id) { return assetWithId(library, id)->resources.front().file; };
    std::filesystem::remove(fileOf(missing));
    // Only the first 200 bytes of the truncated photograph's file are kept.
    std::filesystem::resize_file(fileOf(truncated), 200);
    {
        // A JPEG header that claims 60000 × 60000 pixels, then nothing.
        kit::Bytes jpeg = solidJPEG(16, 16, 1, 2, 3);
        // Stops at the first 0xFF 0xC0 pair and rewrites the four bytes five to eight places after
        // it; the i + 8 bound keeps those writes inside the buffer.
        for (size_t i = 0; i + 8 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
                break;
            }
        // Cutting the bytes in half removes the image data that the rewritten header promises.
        jpeg.resize(jpeg.size() / 2);
        // The damaged bytes replace the lying asset's file in place, so the library still lists
        // the resource.
        std::ofstream(fileOf(lying), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                                static_cast<std::streamsize>(jpeg.size()));
    }
    // Clearing the cache makes the loaders read the damaged files instead of any image decoded
    // while the photographs were being added.
    kit::ImageManager::defaultManager().clearCache();
    for (const auto& id : {missing, truncated, lying}) {
        SCOPED_TRACE(id);
        auto asset = assetWithId(library, id);
        auto cell = std::make_shared<velmora::HomeCollectionViewCell>(kit::Rect(0, 0, 100, 100));
        // The capture is scoped to one iteration, so each asset's error line is looked for on its
        // own.
        kit::ConsoleCapture console;
        cell->setAsset(asset);
        env.drain();
        EXPECT_EQ(cell->imageView->backgroundColor(), kit::Color::white(2.0 / 3.0));

        auto view = kit::ImageView::make();
        std::vector<bool> completions;
        velmora::loadAsset(view, asset, [&](bool ok) { completions.push_back(ok); });
        env.drain();
        // There may be more than one completion; only the last one has to report failure.
        ASSERT_FALSE(completions.empty());
        EXPECT_FALSE(completions.back());
        bool printed = false;
        // rfind with position 0 is a starts-with test, so the line must begin with the message
        // followed by this asset's identifier.
        for (auto& line : console.lines()) printed = printed || line.rfind("Error loading image for asset " + id, 0) == 0;
        EXPECT_TRUE(printed);
    }
}

TEST_F(GalleryTest, LoadAssetShowsDegradedThenFinalAndDropsResultsForAnEarlierAsset) {
    // A 3024 × 4032 photograph, large enough for the loader to deliver a degraded image before the
    // final one.
    auto big = assetWithId(library, addSolid(0, 200, 0, 100, 3024, 4032));
    auto other = assetWithId(library, addSolid(200, 0, 200, 200));
    auto view = kit::ImageView::make();
    std::vector<bool> completions;
    std::vector<double> widths;
    // Each completion records its flag and the width of whatever the view shows at that moment.
    velmora::loadAsset(view, big, [&](bool ok) {
        completions.push_back(ok);
        widths.push_back(view->image() ? view->image()->size().width : 0);
    });
    env.drain();
    EXPECT_EQ(completions, (std::vector<bool>{true})) << "one completion, after the final image";
    // The single completion comes with the full 3024-point width, so the completion does not fire
    // for the degraded image.
    EXPECT_EQ(widths, (std::vector<double>{3024}));

    // A then B on the same view: everything for A is dropped.
    kit::ImageManager::defaultManager().clearCache();
    std::vector<std::string> calls;
    // Both loads are queued on the same view before anything is drained; the later request for
    // other supersedes big.
    velmora::loadAsset(view, big, [&](bool) { calls.push_back("big"); });
    velmora::loadAsset(view, other, [&](bool) { calls.push_back("other"); });
    env.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"other"}));
    // The view ends up with other's colour, so big's late results, degraded or final, were not
    // applied.
    EXPECT_TRUE(near(middleColour(view->image()), {200, 0, 200}));
}

// --- The photo page ---

TEST_F(GalleryTest, SelectorOnlyForRawPlusJpegAndRawDevelopsIntoThePage) {
    std::string jpegOnly = addSolid(200, 0, 0, 100);
    // Created at 200, with a JPEG of (0, 0, 220) and a flat DNG whose red sample far exceeds its
    // blue one.
    std::string pair = addRawPair(200, 0, 0, 220, 40000, 8000, 4000);  // JPEG blue, RAW red
    {
        kit::ConsoleCapture console;
        auto page = ZoomableDetailImage::make(assetWithId(library, jpegOnly), 0);
        // loadViewIfNeeded builds the page without a window, which is enough to run the resource
        // check and skip the selector.
        page->loadViewIfNeeded();
        EXPECT_FALSE(page->formatSelectorView);
        EXPECT_EQ(console.lines().front(), "asset resources for this asset did not contain both raw image and jpeg");
    }
    // The page is installed as the window's root so that layout and the safe area apply to it.
    auto page = ZoomableDetailImage::make(assetWithId(library, pair), 1);
    window->setRootViewController(page);
    settle();
    ASSERT_TRUE(page->formatSelectorView);
    // A RAW + JPEG page starts with JPEG selected and shows the library's JPEG rendition.
    EXPECT_EQ(page->formatSelectorView->selectedButton, page->formatSelectorView->jpegButton);
    ASSERT_TRUE(page->imgView->image());
    EXPECT_TRUE(near(middleColour(page->imgView->image()), {0, 0, 220}));
    // The selector sits 20 points inside the bottom-right corner (above the safe area).
    kit::Rect selector = page->formatSelectorView->frame();
    // In this window, 390 × 844 is the window size and 34 the bottom safe-area inset, so the
    // selector's right edge sits at 370 and its bottom edge at 844 − 34 − 20 = 790.
    EXPECT_NEAR(selector.maxX(), 390 - 20, 0.5);
    EXPECT_NEAR(selector.maxY(), 844 - 34 - 20, 0.5);

    kit::ConsoleCapture console;
    page->formatSelectorView->rawButton->sendActions(kit::ControlEvent::touchUpInside);
    // The spinner starts synchronously on the tap, before the develop work runs during settle.
    EXPECT_TRUE(page->spinner->isAnimating());
    settle();
    EXPECT_FALSE(page->spinner->isAnimating());
    EXPECT_TRUE(page->isShowingRaw());
    auto raw = middleColour(page->imgView->image());
    EXPECT_GT(raw[0], raw[2] + 60) << "the developed RAW is red";
    // The DNG is 96 × 128, so a half-size develop gives a width of 48.
    EXPECT_EQ(page->imgView->image()->size().width, 48) << "half size for the screen";
    // Exactly these two lines and nothing else: one for the choice and one for the developed
    // image.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"The user selected RAW", "we got a valid image ... "}));
    // A second tap on RAW does nothing.
    page->formatSelectorView->rawButton->sendActions(kit::ControlEvent::touchUpInside);
    // Still two lines, so choosing the format already shown starts no new develop.
    EXPECT_EQ(console.lines().size(), 2u);
    // Zooming in develops the full sensor.
    page->scrollView->setZoomScale(3, false);
    settle();
    EXPECT_TRUE(page->isShowingFullSizeRaw());
    EXPECT_EQ(page->imgView->image()->size().width, 96);
    // The zoom goes back to 1 before the switch, so the JPEG check below runs at normal scale.
    page->scrollView->setZoomScale(1, false);
    // Back to JPEG: the library's rendition again.
    page->formatSelectorView->jpegButton->sendActions(kit::ControlEvent::touchUpInside);
    settle();
    EXPECT_FALSE(page->spinner->isAnimating());
    EXPECT_TRUE(near(middleColour(page->imgView->image()), {0, 0, 220}));
}

TEST_F(GalleryTest, UnreadableRawShowsTheWarningSymbolNeverACrash) {
    std::string pair = addRawPair(200, 0, 0, 220, 40000, 8000, 4000);
    auto asset = assetWithId(library, pair);
    // The RAW original is overwritten after it was added: a TIFF header, then junk of the
    // recorded length.
    std::filesystem::path dng = asset->resources.back().file;
    // The original size is kept so the rewritten file has the same length as the recorded one.
    auto size = std::filesystem::file_size(dng);
    {
        std::string junk = "II*";
        // The NUL byte is appended on its own because it cannot sit inside the string literal
        // without ending it; resize then fills the rest with 0xFF.
        junk.push_back('\0');
        junk.resize(size, '\xff');
        std::ofstream(dng, std::ios::binary | std::ios::trunc).write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto page = ZoomableDetailImage::make(asset, 0);
    window->setRootViewController(page);
    settle();
    kit::ConsoleCapture console;
    // formatSelected is called directly with the "RAW" title rather than through the button.
    page->formatSelected("RAW");
    settle();
    EXPECT_EQ(console.lines().back(), "Failed to create image from data.");
    // Images are compared by name, so the page must show the exact failure symbol.
    EXPECT_EQ(page->imgView->image()->name(), ZoomableDetailImage::failureImage()->name());
    EXPECT_FALSE(page->spinner->isAnimating());

    // A missing RAW file: the data request fails.
    std::filesystem::remove(dng);
    page->formatSelected("RAW");
    settle();
    // A starts-with test, because the message continues with the error text.
    EXPECT_EQ(console.lines().back().rfind("Error loading image data: ", 0), 0u);
    // The spinner stops on both failure paths: a decode that fails and a data request that fails.
    EXPECT_FALSE(page->spinner->isAnimating());
}

TEST_F(GalleryTest, DoubleTapZoomsToFiveAroundThePointAndBackAndCentringFollows) {
    // A 300 × 400 photograph, giving the 3:4 ratio the inset arithmetic below relies on.
    auto asset = assetWithId(library, addSolid(200, 0, 0, 100, 300, 400));
    auto page = ZoomableDetailImage::make(asset, 0);
    window->setRootViewController(page);
    settle();
    // The first toggle zooms to 5 around the given point.
    page->toggleZoom(kit::Point{100, 300});
    settle();
    EXPECT_DOUBLE_EQ(page->scrollView->zoomScale(), 5);
    // While zoomed, automatic inset adjustment is switched off so that the explicit centring inset
    // is not altered.
    EXPECT_EQ(page->scrollView->contentInsetAdjustmentBehavior(), kit::ContentInsetAdjustmentBehavior::never);
    // The container is 1950 × 4220 at 5×; the 3:4 picture fitted into it is 1950 × 2600, taller
    // than the screen, so the inset removes the letterbox bands above and below it.
    kit::EdgeInsets inset = page->scrollView->contentInset();
    EXPECT_NEAR(inset.left, 0, 1e-6);
    // (2600 − 4220) / 2 = −810: a negative inset on each side trims the empty bands. The left
    // inset is 0 because the picture fills the full 1950 width.
    EXPECT_NEAR(inset.top, (2600 - 4220) / 2.0, 1e-6);
    EXPECT_NEAR(inset.bottom, inset.top, 1e-6);
    // The second toggle zooms back out to 1, whatever point is passed.
    page->toggleZoom(kit::Point{0, 0});
    settle();
    EXPECT_DOUBLE_EQ(page->scrollView->zoomScale(), 1);
    EXPECT_EQ(page->scrollView->contentInset(), kit::EdgeInsets{});
    // Zooming out clears the inset and restores automatic adjustment.
    EXPECT_EQ(page->scrollView->contentInsetAdjustmentBehavior(), kit::ContentInsetAdjustmentBehavior::automatic);
}

// --- The pager ---

class PagerTest : public GalleryTest {
protected:
    // The grid and navigation controller mirror the app's stack, so the pager can report to a real
    // grid.
    void SetUp() override {
        GalleryTest::SetUp();
        // Five photographs, newest first: colours 0 (newest) … 4 (oldest).
        for (int i = 0; i < 5; ++i) ids.push_back(addSolid(static_cast<uint8_t>(50 * i), 100, 0, 1000 - i * 10));
        // The model has finished its first fetch before the grid is built over it.
        model = fetchedModel();
        grid = velmora::GalleryViewController::make(model);
        nav = std::make_shared<kit::NavigationController>(grid, velmora::PassthroughToolbar::make());
        window->setRootViewController(nav);
        settle();
    }
    // Pushes a pager at the given index without animation. It sets the grid as the pager's
    // delegate so that index changes reach the grid, then settles until the page is visible.
    std::shared_ptr<PagerViewController> openPager(int index) {
        auto pager = PagerViewController::make(model, index);
        pager->pagerDelegate = grid;
        nav->pushViewController(pager, false);
        settle();
        return pager;
    }
    std::vector<std::string> ids;
    std::shared_ptr<velmora::AssetManagerViewModel> model;
    std::shared_ptr<velmora::GalleryViewController> grid;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(PagerTest, PagesAreInvertedAndBoundedAndReportTheIndexToTheGrid) {
    auto pager = openPager(2);
    auto& pvc = *pager->pageViewController;
    // Both neighbours are asked of the data source for the visible page at index 2.
    auto before = pager->viewControllerBefore(pvc, *pager->visiblePage());
    auto after = pager->viewControllerAfter(pvc, *pager->visiblePage());
    // The list runs newest first, so "before" yields index + 1 and "after" yields index − 1.
    EXPECT_EQ(std::static_pointer_cast<ZoomableDetailImage>(before)->index, 3) << "left of a photograph: the older one";
    EXPECT_EQ(std::static_pointer_cast<ZoomableDetailImage>(after)->index, 1);
    // Indexes outside 0 … 4 give no page; 5 is one past the last of the five photographs.
    EXPECT_FALSE(pager->makeDetailPage(5));
    EXPECT_FALSE(pager->makeDetailPage(-1));

    // A swipe to the right brings in index 3; the grid hears of it.
    window->drag(kit::Point{50, 400}, kit::Point{350, 400}, 10, 0.2);
    settle();
    EXPECT_EQ(pager->currentIndex, 3);
    EXPECT_EQ(grid->indexToScrollTo, 3);
    // The grid stores the index and a flag, so it can scroll to that photograph when it appears
    // again.
    EXPECT_TRUE(grid->shouldScrollInViewWillAppear);
}

TEST_F(PagerTest, DeletingThePageShownBringsInTheOlderNeighbourAndInsertionsKeepThePhotograph) {
    auto pager = openPager(2);
    kit::ConsoleCapture console;
    // performChangesAndWait returns an error value, and ASSERT_FALSE requires that there was none.
    ASSERT_FALSE(library->performChangesAndWait([&] { kit::AssetChangeRequest::deleteAssets({assetWithId(library, ids[2])}); }));
    settle();
    EXPECT_EQ(pager->localAssets.size(), 4u);
    EXPECT_EQ(pager->currentIndex, 2);
    ASSERT_TRUE(pager->visiblePage());
    // The index stays at 2, which after the deletion belongs to ids[3], the older neighbour.
    EXPECT_EQ(pager->visiblePage()->asset->localIdentifier, ids[3]);
    bool logged = false;
    // The pager logs the old index, the recomputed index and whether the asset was deleted.
    for (auto& l : console.lines()) logged = logged || l == "Old index: 2. New calculated index: 2. Asset was deleted: true";
    EXPECT_TRUE(logged);

    // A newer photograph arrives: the same photograph is found one further on.
    addSolid(255, 255, 255, 5000);
    settle();
    EXPECT_EQ(pager->currentIndex, 3);
    EXPECT_EQ(pager->visiblePage()->asset->localIdentifier, ids[3]);
    // The page object's own index is updated too, not just the pager's current index.
    EXPECT_EQ(pager->visiblePage()->index, 3);
}

TEST_F(PagerTest, FavouriteShowsTheAccentHeartWithoutRebuildingThePage) {
    auto pager = openPager(1);
    auto page = pager->visiblePage();
    pager->favoriteAsset();
    settle();
    // It is the same page object, so favouring updates the bar without rebuilding the page.
    EXPECT_EQ(pager->visiblePage(), page);
    EXPECT_EQ(pager->heartButton->image->name(), "heart.fill");
    // The pager's own list carries the changed asset with isFavorite set.
    EXPECT_TRUE(pager->localAssets[1]->isFavorite);
    // A second call undoes the first and brings back the outline heart.
    pager->favoriteAsset();
    settle();
    EXPECT_EQ(pager->heartButton->image->name(), "heart");
}

TEST_F(PagerTest, EveryWayBackToTheCameraSetsThePortraitLock) {
    auto delegate = std::make_shared<velmora::AppDelegate>();
    // The AppDelegate is installed as the application's delegate, which is where the test reads
    // restrictOrientation.
    kit::Application::shared().setDelegate(delegate);
    auto camera = std::make_shared<kit::ViewController>();
    window->setRootViewController(camera);
    settle();
    struct Way {
        const char* name;
        std::function<void(PagerViewController&, velmora::GalleryViewController&)> go;
    } ways[] = {{"pager camera button", [](PagerViewController& p, velmora::GalleryViewController&) { p.popCamera(); }},
                {"grid camera button", [](PagerViewController&, velmora::GalleryViewController& g) { g.popRootCamera(); }}};
    for (auto& way : ways) {
        SCOPED_TRACE(way.name);
        // A new grid, navigation controller and pager are built for each way, so that one way's
        // dismissal leaves nothing behind for the next.
        auto g = velmora::GalleryViewController::make(model);
        auto n = kit::NavigationController::make(g);
        auto p = PagerViewController::make(model, 0);
        n->pushViewController(p, false);
        n->modalPresentationStyle = kit::ModalPresentationStyle::fullScreen;
        // The value is seeded with 26 before each way, so finding 2 afterwards shows that this way
        // set it.
        delegate->restrictOrientation = 26;
        camera->present(n, false);
        settle();
        way.go(*p, *g);
        // The check comes before settle, so the lock is set synchronously by the call itself and
        // not by the dismissal animation.
        EXPECT_EQ(delegate->restrictOrientation, 2);
        settle();
        // After settling, the gallery is no longer presented over the camera.
        EXPECT_FALSE(camera->presentedViewController());
    }
}

TEST_F(PagerTest, BothBarVariants) {
    struct Variant {
        const char* version;
        bool customBack;
    } variants[] = {{"17.5", true}, {"26.0", false}};
    for (auto& v : variants) {
        SCOPED_TRACE(v.version);
        // The system version is set before openPager, because the pager builds its bars when it
        // opens.
        kit::SimulatedDevice::shared().set("systemVersion", v.version);
        auto pager = openPager(0);
        // Five toolbar items: the heart sits in the middle, with a space item before it.
        ASSERT_EQ(pager->toolbarItems().size(), 5u);
        EXPECT_EQ(pager->toolbarItems()[2], pager->heartButton);
        EXPECT_TRUE(pager->toolbarItems()[1]->isSpace());
        ASSERT_EQ(pager->navigationItem().rightBarButtonItems().size(), 1u);
        auto camera = pager->navigationItem().rightBarButtonItems().front();
        // Only the 17.5 variant uses a custom view for the camera item and adds left bar items.
        EXPECT_EQ(camera->customView != nullptr, v.customBack) << "round blurred camera button before 26";
        EXPECT_EQ(!pager->navigationItem().leftBarButtonItems().empty(), v.customBack) << "blurred back capsule before 26";
        EXPECT_FALSE(nav->isToolbarHidden());
        // Popping returns the navigation stack to the grid before the next variant opens its own
        // pager.
        nav->popViewController(false);
        settle();
    }
}
