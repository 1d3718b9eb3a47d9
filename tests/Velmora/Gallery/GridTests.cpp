// The grid following the library (the difference it animates for each kind of change, and the
// screen over a real library as photographs arrive, go and change), and its selection mode:
// ticking, deleting and sharing several photographs.
#include <filesystem>
#include <map>

#include "GalleryTestSupport.h"
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/GridDifference.h"
#include "Velmora/Gallery/PagerViewController.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/photos/FetchResult.h"
#include "kit/ui/ActivityViewController.h"

using namespace gallerytest;
using velmora::FilterOption;

namespace {

// Keeps only the row of each index path and ignores the section.
std::vector<int> rows(const std::vector<kit::IndexPath>& ips) {
    std::vector<int> out;
    for (auto ip : ips) out.push_back(ip.row);
    return out;
}

}  // namespace

// The grid's list is the model's old list under the filter; the model then holds `after`.
TEST(GridDifference, EachKindOfLibraryChange) {
    // Fake assets carry identifiers only, which is enough for filtering and diffing.
    auto a = fakeAsset("a"), b = fakeAsset("b"), c = fakeAsset("c"), d = fakeAsset("d");
    // The favoured copies share identifiers with the plain ones, as a changed asset from the
    // library would.
    auto favB = fakeAsset("b", true), favC = fakeAsset("c", true), favD = fakeAsset("d", true);
    // shotB carries subtype bit 4 together with bit 8, and shotC bit 4 alone.
    auto shotB = fakeAsset("b", false, 4 | 8), shotC = fakeAsset("c", false, 4);
    using Filter = std::unordered_set<FilterOption>;
    const Filter all{FilterOption::all}, favourites{FilterOption::favourites},
        both{FilterOption::favourites, FilterOption::screenshots};
    // Each case pairs a filter with the model's list before and after a change, the assets
    // reported as changed, and the rows expected in each part of the update.
    struct Case {
        const char* name;
        Filter filter;
        std::vector<kit::AssetPtr> before, after, changed;
        std::vector<int> deletions, insertions, reloads;
    };
    // Deletion and reload rows refer to the old list and insertion rows to the new one. For
    // "favoured while not shown", the old favourites list is favB, favD and the new one is favB,
    // favC, favD, so favC is inserted at row 1. For "favourites or screenshots", the old list is
    // favB only and the new one is shotB, shotC, favD, giving a reload at 0 and insertions at 1
    // and 2.
    const Case cases[] = {
        {"a new photograph", all, {a, b, c}, {d, a, b, c}, {}, {}, {0}, {}},
        {"two deleted", all, {a, b, c, d}, {a, d}, {}, {1, 2}, {}, {}},
        {"favoured with all items", all, {a, b, c}, {a, favB, c}, {favB}, {}, {}, {1}},
        {"unfavoured under Favourites", favourites, {a, favB, favC}, {a, b, favC}, {b}, {0}, {}, {}},
        {"favoured while not shown", favourites, {a, favB, c, favD}, {a, favB, favC, favD}, {favC}, {}, {1}, {}},
        // Either option suffices here, and a screenshot with further subtype bits counts.
        {"favourites or screenshots", both, {a, favB, c}, {a, shotB, shotC, favD}, {shotB, shotC, favD}, {}, {1, 2}, {0}},
        // A change that shifts the changed photograph: it is reloaded at its old place.
        {"new photograph and a favourite", all, {a, b, c}, {d, a, favB, c}, {favB}, {}, {0}, {1}},
    };
    for (const auto& k : cases) {
        auto old = velmora::filteredAssets(k.before, k.filter);
        auto updated = velmora::filteredAssets(k.after, k.filter);
        // gridUpdate compares the two filtered lists and uses the changed assets to decide which
        // surviving rows to reload.
        auto update = velmora::gridUpdate(old, updated, k.changed);
        EXPECT_EQ(rows(update.deletions), k.deletions) << k.name;
        EXPECT_EQ(rows(update.insertions), k.insertions) << k.name;
        EXPECT_EQ(rows(update.reloads), k.reloads) << k.name;
    }
}

class GridChanges : public GalleryTest {
protected:
    void SetUp() override {
        GalleryTest::SetUp();
        // Six photographs, newest first: ids[0] … ids[5].
        for (int i = 0; i < 6; ++i) ids.push_back(addSolid(static_cast<uint8_t>(40 * i), 90, 0, 1000 - i * 10));
        model = fetchedModel();
        openGrid();
    }
    // Replaces the grid and its navigation controller at the window's root. It is also used after
    // the system version changes, so the bars follow the new version.
    void openGrid() {
        grid = velmora::GalleryViewController::make(model);
        nav = std::make_shared<kit::NavigationController>(grid, velmora::PassthroughToolbar::make());
        window->setRootViewController(nav);
        settle();
    }
    kit::AssetPtr asset(const std::string& id) { return library->fetchAssets(std::vector<std::string>{id}).firstObject(); }
    std::vector<std::string> gridIds() {
        std::vector<std::string> out;
        for (auto& a : grid->localAssets) out.push_back(a->localIdentifier);
        return out;
    }
    // The cell shown for each photograph, by identifier.
    std::map<std::string, std::shared_ptr<kit::CollectionViewCell>> cellsById() {
        // Only visible items are mapped, each under the identifier of the grid's own list at that
        // row.
        std::map<std::string, std::shared_ptr<kit::CollectionViewCell>> out;
        auto& cv = grid->collectionView();
        for (auto ip : cv->indexPathsForVisibleItems())
            out[grid->localAssets[static_cast<size_t>(ip.row)]->localIdentifier] = cv->cellForItemAt(ip);
        return out;
    }
    // Every cell in view shows the photograph at its place.
    void expectCellsShowTheList() {
        auto& cv = grid->collectionView();
        for (auto ip : cv->indexPathsForVisibleItems()) {
            // A cell that is missing or not a gallery cell fails the check, as does one without an
            // asset.
            auto cell = std::dynamic_pointer_cast<velmora::HomeCollectionViewCell>(cv->cellForItemAt(ip));
            ASSERT_TRUE(cell && cell->asset());
            EXPECT_EQ(cell->asset()->localIdentifier, grid->localAssets[static_cast<size_t>(ip.row)]->localIdentifier);
        }
    }
    void setFavourite(const std::string& id, bool favourite) {
        // The change goes through a change request on a newly fetched asset and must finish
        // without error.
        ASSERT_FALSE(library->performChangesAndWait([&] { kit::AssetChangeRequest::changeRequest(asset(id))->setFavorite(favourite); }));
    }
    std::vector<std::string> ids;
    std::shared_ptr<velmora::AssetManagerViewModel> model;
    std::shared_ptr<velmora::GalleryViewController> grid;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(GridChanges, ANewPhotographSlidesInAtTheBottomRightAndTheOthersKeepTheirCellsAndTicks) {
    auto& cv = grid->collectionView();
    // Selecting without scrolling or animation ticks ids[2] while leaving the layout alone.
    cv->selectItem(kit::IndexPath{0, 2}, false, kit::CollectionViewScrollPosition::none);  // ids[2] ticked
    auto before = cellsById();
    // All six photographs are visible, so every cell can be compared before and after.
    ASSERT_EQ(before.size(), 6u);
    // Created at 5000, the newest, so it goes to the front of the list.
    std::string fresh = addSolid(250, 250, 250, 5000);
    settle();
    std::vector<std::string> expected{fresh};
    expected.insert(expected.end(), ids.begin(), ids.end());
    EXPECT_EQ(gridIds(), expected);
    expectCellsShowTheList();
    // Item 0 is the bottom-right cell.
    auto newest = cv->cellForItemAt({0, 0});
    ASSERT_TRUE(newest);
    // The cell for item 0 ends at the collection view's right edge.
    EXPECT_NEAR(newest->frame().maxX(), cv->bounds().width(), 0.5);
    auto after = cellsById();
    // The existing photographs keep their cell objects, so the change was applied as an insertion
    // without reloading them.
    for (const auto& id : ids) EXPECT_EQ(after[id], before[id]) << "the cell of " << id << " was rebuilt";
    // The tick follows ids[2] from row 2 to row 3.
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<kit::IndexPath>{kit::IndexPath{0, 3}}));
    EXPECT_TRUE(after[ids[2]]->isSelected());
}

TEST_F(GridChanges, FavouritesRedrawTheirCellAndUnderFavouritesLeaveTheGrid) {
    auto before = cellsById();
    setFavourite(ids[1], true);
    settle();
    auto after = cellsById();
    // A different cell object means the favoured row was reloaded; the neighbour's unchanged cell
    // shows that the reload went no further.
    EXPECT_NE(after[ids[1]], before[ids[1]]) << "the favoured photograph is redrawn";
    EXPECT_EQ(after[ids[0]], before[ids[0]]);
    EXPECT_TRUE(grid->localAssets[1]->isFavorite);

    // Under "Favourites" (the grid filtered by a snapshot), unfavouring removes the cell.
    setFavourite(ids[3], true);
    settle();
    model->setActiveFilter({FilterOption::favourites});
    // Sending a snapshot of the model's list is how the grid takes in the new filter.
    model->changes().send(velmora::AssetChange::snapshot(model->internalAssets()));
    settle();
    EXPECT_EQ(gridIds(), (std::vector<std::string>{ids[1], ids[3]}));
    auto favouriteCell = cellsById()[ids[3]];
    setFavourite(ids[1], false);
    settle();
    EXPECT_EQ(gridIds(), (std::vector<std::string>{ids[3]}));
    // The remaining favourite keeps its cell, so only the unfavoured row was deleted.
    EXPECT_EQ(cellsById()[ids[3]], favouriteCell);
    expectCellsShowTheList();
}

TEST_F(GridChanges, EmptyIncrementalValuesChangeNothingAndSnapshotsReloadUnderTheFilter) {
    auto before = cellsById();
    auto list = model->internalAssets();
    // The model's list differs from the grid's, yet a value with no positions changes nothing.
    model->setInternalAssets({list[0]});
    // An incremental value with no deletions, insertions or changes leaves the grid's six
    // photographs as they are.
    model->changes().send(velmora::AssetChange::incremental({}, {}, {}));
    settle();
    EXPECT_EQ(gridIds(), ids);
    // Comparing the maps compares cell pointers, so no cell was replaced.
    EXPECT_EQ(cellsById(), before);

    // A snapshot replaces the grid's list, filtered, and reloads.
    grid->collectionView()->selectItem(kit::IndexPath{0, 0}, false, kit::CollectionViewScrollPosition::none);
    setFavourite(ids[4], true);
    settle();
    model->setActiveFilter({FilterOption::favourites});
    model->changes().send(velmora::AssetChange::snapshot(model->internalAssets()));
    settle();
    EXPECT_EQ(gridIds(), (std::vector<std::string>{ids[4]}));
    EXPECT_TRUE(grid->collectionView()->indexPathsForSelectedItems().empty());
    expectCellsShowTheList();
}

// The grid that opens the gallery under the pager has no view yet while the pager deletes: it
// follows the library from its creation, so when it first shows, the photograph is gone.
TEST_F(GridChanges, AGridWhoseViewHasNotLoadedFollowsTheLibraryFromItsCreation) {
    // The grid is created but never shown, so its view stays unloaded.
    auto hidden = velmora::GalleryViewController::make(model);
    ASSERT_FALSE(hidden->isViewLoaded());
    ASSERT_FALSE(library->performChangesAndWait([&] { kit::AssetChangeRequest::deleteAssets({asset(ids[0])}); }));
    settle();
    // Following the library does not force the view to load.
    EXPECT_FALSE(hidden->isViewLoaded());
    std::vector<std::string> left(ids.begin() + 1, ids.end());
    std::vector<std::string> shown;
    for (auto& a : hidden->localAssets) shown.push_back(a->localIdentifier);
    // The grid's list already lacks ids[0] before any view exists.
    EXPECT_EQ(shown, left);
    grid = hidden;
    nav = std::make_shared<kit::NavigationController>(grid, velmora::PassthroughToolbar::make());
    window->setRootViewController(nav);
    settle();
    // Once shown, it builds a cell for each of the five photographs that are left.
    EXPECT_EQ(cellsById().size(), left.size());
    expectCellsShowTheList();
}

TEST_F(GridChanges, AChangeDuringTheLastBatchsAnimationAndAChangeAfterTheGridHasGone) {
    // Three changes, each arriving while the last one still animates.
    std::string first = addSolid(250, 0, 0, 5000);
    // Each 0.05-second step lets the next change arrive while the last batch is still animating.
    env.advance(0.05);
    ASSERT_FALSE(library->performChangesAndWait([&] { kit::AssetChangeRequest::deleteAssets({asset(ids[0]), asset(ids[5])}); }));
    env.advance(0.05);
    std::string second = addSolid(0, 250, 0, 6000);
    env.advance(0.05);
    // Traced: first goes in at the front, then ids[0] and ids[5] go, then second goes in ahead of
    // first. The list is already up to date before the animations end.
    EXPECT_EQ(gridIds(), (std::vector<std::string>{second, first, ids[1], ids[2], ids[3], ids[4]}));
    settle();
    expectCellsShowTheList();
    // Once everything has settled, the only cells in the grid are those shown.
    int cells = 0;
    // Counts the cell subviews, so cells left over from interrupted animations would raise the
    // count above the six shown.
    for (auto& v : grid->collectionView()->subviews()) cells += std::dynamic_pointer_cast<kit::CollectionViewCell>(v) != nullptr;
    EXPECT_EQ(cells, 6);

    // The gallery closes; a change after that reaches no grid and breaks nothing.
    std::weak_ptr<velmora::GalleryViewController> weak = grid;
    window->setRootViewController(nullptr);
    nav.reset();
    grid.reset();
    settle();
    ASSERT_TRUE(weak.expired());
    addSolid(0, 0, 250, 7000);
    // An incremental value with an insertion at row 0 is also sent by hand, with no grid left to
    // receive it.
    model->changes().send(velmora::AssetChange::incremental({{0}, {model->internalAssets()[0]}}, {}, {}));
    settle();
    // 6 + 1 − 2 + 1 + 1 = 7 photographs in the model, which keeps following the library without a
    // grid.
    EXPECT_EQ(model->internalAssets().size(), 7u);
}

// --- Selection ---

namespace {
// Same centre-pixel reading as in the screen tests, used here to tell shared images apart by their
// red channel.
std::array<int, 3> middleColour(const std::shared_ptr<kit::Image>& image) {
    kit::Bitmap b = image->rasterize(1);
    const uint8_t* p = b.pixel(b.width / 2, b.height / 2);
    return {p[0], p[1], p[2]};
}
}  // namespace

class GridSelection : public GridChanges {
protected:
    void TearDown() override {
        // Clearing the override keeps a later test from saving into this test's folder.
        kit::ActivityViewController::picturesFolderOverride().clear();
        GridChanges::TearDown();
    }
    // The "Select"/"Cancel" button of either bar variant.
    void tapSelect() {
        // From system 26 the Select button is a bar item triggered through its action; earlier
        // systems use the grid's own button and send it a tap.
        if (velmora::isSystem26OrLater()) grid->navigationItem().rightBarButtonItems().front()->action();
        else grid->selectButton()->sendActions(kit::ControlEvent::touchUpInside);
        settle(0.2);
    }
    std::string selectTitle() {
        return velmora::isSystem26OrLater() ? grid->navigationItem().rightBarButtonItems().front()->title
                                            : grid->selectButton()->titleForState(kit::ControlState::normal).value_or("");
    }
    void tapItem(int item) {
        auto& cv = grid->collectionView();
        auto cell = cv->cellForItemAt({0, item});
        ASSERT_TRUE(cell);
        // Converting to the null view gives window coordinates, so the tap lands at the centre of
        // the cell.
        window->tap(cell->convertPointTo(kit::Point{cell->bounds().midX(), cell->bounds().midY()}, nullptr));
        settle(1);
    }
    std::shared_ptr<velmora::HomeCollectionViewCell> cell(int item) {
        return std::dynamic_pointer_cast<velmora::HomeCollectionViewCell>(grid->collectionView()->cellForItemAt({0, item}));
    }
    bool looksTicked(int item) {
        auto c = cell(item);
        // A tick counts only when the mark is shown and the opacity is 0.8; looksUnticked requires
        // the reverse of both.
        return c && !c->selectionImageView->isHidden() && c->layer()->opacity() == 0.8;
    }
    bool looksUnticked(int item) {
        auto c = cell(item);
        return c && c->selectionImageView->isHidden() && c->layer()->opacity() == 1.0;
    }
    std::vector<int> selectedItems() {
        std::vector<int> out;
        for (auto ip : grid->collectionView()->indexPathsForSelectedItems()) out.push_back(ip.row);
        return out;
    }
    std::shared_ptr<kit::BarButtonItem> toolbarItem(size_t i) { return grid->toolbarItems().at(i); }
};

TEST_F(GridSelection, TicksUntickAndBothBarVariantsComeAndGo) {
    for (const char* version : {"17.5", "26.0"}) {
        SCOPED_TRACE(version);
        // Setting the version before openGrid rebuilds the grid, so its bars are built for that
        // version.
        kit::SimulatedDevice::shared().set("systemVersion", version);
        openGrid();
        const bool modern = velmora::isSystem26OrLater();
        kit::ConsoleCapture console;
        tapSelect();
        EXPECT_TRUE(grid->isSelecting);
        EXPECT_EQ(selectTitle(), "Cancel");
        // Delete, caption, share between flexible spaces.
        ASSERT_EQ(grid->toolbarItems().size(), 5u);
        EXPECT_EQ(toolbarItem(0)->image->name(), "trash");
        EXPECT_EQ(toolbarItem(0)->tintColor, kit::Color::systemRed());
        EXPECT_TRUE(toolbarItem(1)->isSpace() && toolbarItem(3)->isSpace());
        EXPECT_EQ(toolbarItem(4)->image->name(), "square.and.arrow.up");
        EXPECT_EQ(toolbarItem(4)->tintColor, kit::Color::systemBlue());
        auto& bar = *nav->toolbar();
        EXPECT_FALSE(nav->isToolbarHidden());
        auto passthrough = std::dynamic_pointer_cast<velmora::PassthroughToolbar>(nav->toolbar());
        if (modern) {
            EXPECT_EQ(toolbarItem(2)->title, "Select Items");
            // From 26 on, the "Select Items" title is a plain item with no action.
            EXPECT_FALSE(toolbarItem(2)->action);
            EXPECT_EQ(bar.standardAppearance.background, kit::BarAppearance::Background::defaultBackground);
            EXPECT_FALSE(bar.standardAppearance.backgroundEffect);
        } else {
            auto label = std::dynamic_pointer_cast<kit::Label>(toolbarItem(2)->customView);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), "Select Items");
            EXPECT_EQ(label->font().pointSize, 16);
            EXPECT_EQ(label->font().weight, kit::FontWeight::semibold);
            // Before 26 the bar is transparent with an ultra-thin blur, the floating camera and
            // filter buttons are hidden and the toolbar stops passing touches through.
            EXPECT_EQ(bar.standardAppearance.background, kit::BarAppearance::Background::transparent);
            EXPECT_EQ(bar.standardAppearance.backgroundEffect, kit::BlurEffect{kit::BlurEffectStyle::systemUltraThinMaterial});
            EXPECT_TRUE(grid->cameraButtonContainer->isHidden());
            EXPECT_TRUE(grid->filterButtonContainer->isHidden());
            EXPECT_FALSE(passthrough->isPassthroughEnabled);
        }
        // Taps tick and untick; no pager opens.
        for (int item : {0, 1, 4}) tapItem(item);
        EXPECT_EQ(selectedItems(), (std::vector<int>{0, 1, 4}));
        EXPECT_TRUE(looksTicked(0) && looksTicked(1) && looksTicked(4));
        tapItem(1);
        EXPECT_EQ(selectedItems(), (std::vector<int>{0, 4}));
        EXPECT_TRUE(looksUnticked(1));
        // The navigation stack still holds only the grid, so taps made while selecting push no
        // pager.
        EXPECT_EQ(nav->viewControllers().size(), 1u);

        // Cancel unticks everything and brings the normal bars back.
        tapSelect();
        EXPECT_FALSE(grid->isSelecting);
        EXPECT_TRUE(selectedItems().empty());
        EXPECT_TRUE(looksUnticked(0) && looksUnticked(4));
        EXPECT_EQ(selectTitle(), "Select");
        if (modern) {
            EXPECT_EQ(grid->toolbarItems().size(), 3u) << "the Options menu and camera items";
        } else {
            EXPECT_TRUE(grid->toolbarItems().empty());
            EXPECT_FALSE(grid->cameraButtonContainer->isHidden());
            EXPECT_FALSE(grid->filterButtonContainer->isHidden());
            EXPECT_TRUE(passthrough->isPassthroughEnabled);
        }
        std::vector<std::string> modes;
        for (auto& line : console.lines())
            if (line.find("selection mode") != std::string::npos) modes.push_back(line);
        // Exactly one entry line and one exit line, in that order.
        EXPECT_EQ(modes, (std::vector<std::string>{"Entering selection mode.", "Exiting selection mode."}));
    }
}

TEST_F(GridSelection, DeletesTheTickedPhotographsOnceConfirmedAndStaysInSelectionMode) {
    tapSelect();
    toolbarItem(0)->action();  // nothing ticked: nothing happens
    settle();
    EXPECT_EQ(model->internalAssets().size(), 6u);

    // Declined: nothing changes.
    kit::SimulatedDevice::shared().set("confirmDeletion", "false");
    tapItem(2);
    toolbarItem(0)->action();
    settle();
    EXPECT_EQ(model->internalAssets().size(), 6u);
    EXPECT_EQ(selectedItems(), (std::vector<int>{2}));

    kit::SimulatedDevice::shared().set("confirmDeletion", "true");
    tapItem(0);
    // With item 2 still ticked, rows 0, 2 and 4 are selected, that is ids[0], ids[2] and ids[4],
    // leaving ids[1], ids[3] and ids[5].
    tapItem(4);
    kit::ConsoleCapture console;
    toolbarItem(0)->action();
    settle();
    EXPECT_EQ(gridIds(), (std::vector<std::string>{ids[1], ids[3], ids[5]}));
    // The library itself holds three assets, not just the grid's list.
    EXPECT_EQ(library->fetchAssets(kit::FetchOptions{}).count(), 3);
    EXPECT_TRUE(grid->isSelecting);
    // Selection mode stays on, but the deleted rows leave no ticks behind.
    EXPECT_TRUE(selectedItems().empty());
    expectCellsShowTheList();
    bool reported = false;
    // The success line reports the number of assets deleted.
    for (auto& line : console.lines()) reported = reported || line == "✅ Successfully deleted 3 assets.";
    EXPECT_TRUE(reported);
}

TEST_F(GridSelection, SharesTheTickedPhotographsAsShownAndEndsSelectionMode) {
    auto folder = env.home.path() / "Pictures";
    kit::ActivityViewController::picturesFolderOverride() = folder;
    // The simulated share answer saves into the overridden Pictures folder.
    kit::SimulatedDevice::shared().set("shareAnswer", "saveToPictures");
    // Under "Favourites" the third cell is the third favourite, whatever its place in the library.
    for (int i : {1, 3, 5}) setFavourite(ids[static_cast<size_t>(i)], true);
    settle();
    model->setActiveFilter({FilterOption::favourites});
    model->changes().send(velmora::AssetChange::snapshot(model->internalAssets()));
    // Filtered to favourites, the grid lists ids[1], ids[3] and ids[5], so rows 0 and 2 are ids[1]
    // and ids[5].
    settle();
    tapSelect();
    tapItem(0);
    tapItem(2);
    kit::ConsoleCapture console;
    toolbarItem(4)->action();
    // The sheet is checked before settling, so it is presented synchronously by the share action.
    auto sheet = std::dynamic_pointer_cast<kit::ActivityViewController>(nav->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    // Full size, in the order of the selected positions: ids[1], then ids[5].
    EXPECT_EQ(sheet->activityItems()[0].image->size(), (kit::Size{120, 160}));
    // A red of 40 is ids[1]'s colour (40 × 1). The second item, near 200, is ids[5], so the order
    // follows the selected rows.
    EXPECT_EQ(middleColour(sheet->activityItems()[0].image)[0], 40);
    EXPECT_NEAR(middleColour(sheet->activityItems()[1].image)[0], 200, 3);
    settle();
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_FALSE(grid->isSelecting);
    EXPECT_TRUE(selectedItems().empty());
    size_t files = 0;
    for (auto& f : std::filesystem::directory_iterator(folder)) files += f.path().extension() == ".png";
    // Each shared image is saved as one PNG, two in all.
    EXPECT_EQ(files, 2u);
    auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Exiting selection mode."), lines.end());

    // Nothing ticked: an empty sheet; closing it ends selection mode all the same.
    kit::SimulatedDevice::shared().set("shareAnswer", "cancel");
    tapSelect();
    // Sharing with nothing ticked still presents a sheet, with no items.
    toolbarItem(4)->action();
    sheet = std::dynamic_pointer_cast<kit::ActivityViewController>(nav->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->activityItems().empty());
    settle();
    // Cancelling the empty sheet ends selection mode as well.
    EXPECT_FALSE(grid->isSelecting);
}
