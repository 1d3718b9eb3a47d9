// The grid's Options menu: the two filter rules (the menu's "every option accepts" and the grid's
// "any option accepts"), filter choices animated into a real grid, check marks that follow the
// model's filter set, the column switch, and both ways the menu is offered.
#include "GalleryTestSupport.h"
#include "Velmora/App/AppDelegate.h"
#include "Velmora/Gallery/AssetFilter.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/MenuManager.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Menu.h"

using namespace gallerytest;
using velmora::FilterOption;
using velmora::MenuManager;
using Filter = std::unordered_set<FilterOption>;

namespace {

std::string ids(const std::vector<kit::AssetPtr>& assets) {
    std::string out;
    for (auto& a : assets) out += a->localIdentifier;
    return out;
}

// The ticked filter actions of a menu, in menu order.
std::string ticks(const std::shared_ptr<kit::Menu>& menu) {
    std::string out;
    for (FilterOption o : velmora::allFilterOptions()) {
        auto action = menu->actionTitled(velmora::rawValue(o));
        if (action && action->state == kit::MenuElementState::on) out += (out.empty() ? "" : "+") + velmora::rawValue(o);
    }
    return out;
}

// The first button under `view` that `wanted` accepts.
kit::Button* buttonIn(kit::View& view, const std::function<bool(kit::Button&)>& wanted) {
    for (auto& sub : view.subviews()) {
        if (auto* b = dynamic_cast<kit::Button*>(sub.get()); b && wanted(*b)) return b;
        if (auto* found = buttonIn(*sub, wanted)) return found;
    }
    return nullptr;
}

kit::Point centreOf(kit::View& v) {
    kit::Rect r = v.convertRectTo(v.bounds(), nullptr);
    return {r.midX(), r.midY()};
}

}  // namespace

TEST(OptionsMenuRules, EveryOptionWithExactScreenshotsInTheMenuAnyOptionWithTheBitInTheGrid) {
    constexpr unsigned screenshot = kit::AssetMediaSubtypePhotoScreenshot, hdr = kit::AssetMediaSubtypePhotoHDR;
    // p plain, f favourite, s screenshot, b favourite screenshot, h screenshot that is also HDR,
    // g favourite screenshot that is also HDR.
    const std::vector<kit::AssetPtr> assets{fakeAsset("p", false, 0),          fakeAsset("f", true, 0),
                                            fakeAsset("s", false, screenshot), fakeAsset("b", true, screenshot),
                                            fakeAsset("h", false, screenshot | hdr), fakeAsset("g", true, screenshot | hdr)};
    struct Case {
        Filter filter;
        const char* menu;  // kept by MenuManager's rule
        const char* grid;  // kept by the grid's change handling
    } cases[] = {
        {{FilterOption::all}, "pfsbhg", "pfsbhg"},
        {{FilterOption::favourites}, "fbg", "fbg"},
        {{FilterOption::screenshots}, "sb", "sbhg"},
        {{FilterOption::favourites, FilterOption::screenshots}, "b", "fsbhg"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.menu);
        EXPECT_EQ(ids(MenuManager::keptByEveryOption(assets, c.filter)), c.menu);
        EXPECT_EQ(ids(velmora::filteredAssets(assets, c.filter)), c.grid);
    }
}

TEST(OptionsMenuRules, IndexPathsFollowTheSetsOrderTakeTheFirstMatchAndSkipMissingAssets) {
    std::vector<kit::AssetPtr> list{fakeAsset("a", false, 0), fakeAsset("b", false, 0), fakeAsset("a", false, 0), fakeAsset("c", false, 0)};
    auto got = MenuManager::indexPathsOfAssets({fakeAsset("c", false, 0), fakeAsset("x", false, 0), fakeAsset("a", true, 0)}, list);
    EXPECT_EQ(got, (std::vector<kit::IndexPath>{{0, 3}, {0, 0}}));
    EXPECT_TRUE(MenuManager::indexPathsOfAssets({}, list).empty());
    EXPECT_TRUE(MenuManager::indexPathsOfAssets(list, {}).empty());
}

// A grid over six photographs, newest first: P plain, F favourite, S screenshot, B favourite
// screenshot, H screenshot with a further subtype bit, G favourite with that bit.
class OptionsMenuTest : public GalleryTest {
protected:
    void SetUp() override {
        GalleryTest::SetUp();
        add("P", false, 0, 600);
        add("F", true, 0, 500);
        add("S", false, kit::AssetMediaSubtypePhotoScreenshot, 400);
        add("B", true, kit::AssetMediaSubtypePhotoScreenshot, 300);
        add("H", false, kit::AssetMediaSubtypePhotoScreenshot | kit::AssetMediaSubtypePhotoHDR, 200);
        add("G", true, kit::AssetMediaSubtypePhotoHDR, 100);
        model = fetchedModel();
    }
    void add(const std::string& name, bool favourite, unsigned subtypes, double created) {
        auto error = library->performChangesAndWait([&] {
            auto req = kit::AssetCreationRequest::creationRequestForAsset();
            req->addResource(kit::AssetResourceType::photo, solidJPEG(60, 80, 200, 100, 50));
            req->creationDate = kit::Date{created};
            req->favorite = favourite;
            req->mediaSubtypes = subtypes;
            names[req->placeholderLocalIdentifier()] = name;
        });
        ASSERT_FALSE(error);
    }
    void openGrid(const char* version) {
        kit::SimulatedDevice::shared().set("systemVersion", version);
        grid = velmora::GalleryViewController::make(model);
        // As the gallery is presented: a pass-through toolbar only before system version 26.
        nav = std::string(version) < "26" ? std::make_shared<kit::NavigationController>(grid, velmora::PassthroughToolbar::make())
                                          : kit::NavigationController::make(grid);
        window->setRootViewController(nav);
        settle();
    }
    // The grid's list and its cells, by name: the list as "FBG", the cells by count.
    std::string shown() {
        std::string out;
        for (auto& a : grid->localAssets) out += names[a->localIdentifier];
        return out;
    }
    size_t cells() { return grid->collectionView()->visibleCells().size(); }
    void tapAt(kit::Point p) {
        window->tap(p);
        settle(0.5);
    }
    void tapRow(const std::string& title) {
        auto* open = kit::MenuView::openIn(*window);
        ASSERT_TRUE(open) << title;
        auto row = open->rowForTitle(title);
        ASSERT_TRUE(row) << title;
        kit::Rect r = row->convertRectTo(row->bounds(), nullptr);
        tapAt({r.midX(), r.midY()});
    }
    std::shared_ptr<velmora::AssetManagerViewModel> model;
    std::shared_ptr<velmora::GalleryViewController> grid;
    std::shared_ptr<kit::NavigationController> nav;
    std::map<std::string, std::string> names;
};

TEST_F(OptionsMenuTest, FilterChoicesEditTheSetAnimateTheGridAndRetickTheMenu) {
    openGrid("17.5");
    auto button = grid->menuManager->button.lock();
    ASSERT_TRUE(button);
    ASSERT_EQ(shown(), "PFSBHG");
    struct Step {
        FilterOption choice;
        Filter filter;
        const char* list;
        const char* ticked;
    } steps[] = {
        {FilterOption::favourites, {FilterOption::favourites}, "FBG", "Favourites"},
        {FilterOption::screenshots, {FilterOption::favourites, FilterOption::screenshots}, "B", "Favourites+Screenshots"},
        {FilterOption::favourites, {FilterOption::screenshots}, "SB", "Screenshots"},  // H has a further bit: not here
        {FilterOption::screenshots, {FilterOption::all}, "PFSBHG", "All items"},
        {FilterOption::all, {FilterOption::all}, "PFSBHG", "All items"},
        {FilterOption::screenshots, {FilterOption::screenshots}, "SB", "Screenshots"},
        {FilterOption::all, {FilterOption::all}, "PFSBHG", "All items"},  // exclusive: clears the others
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.list);
        auto before = button->menu;
        grid->menuManager->selectFilter(s.choice);
        EXPECT_EQ(model->activeFilter(), s.filter);
        EXPECT_EQ(shown(), s.list);
        EXPECT_EQ(grid->collectionView()->numberOfItemsInSection(0), static_cast<int>(std::string(s.list).size()));
        EXPECT_NE(button->menu, before) << "each choice gives the button a new menu";
        EXPECT_EQ(ticks(button->menu), s.ticked);
        settle();
        EXPECT_EQ(cells(), std::string(s.list).size());
    }
    // The whole library again while the grid already shows it: nothing moves or fades.
    grid->menuManager->selectFilter(FilterOption::all);
    for (auto& c : grid->collectionView()->visibleCells()) EXPECT_FALSE(c->layer()->hasAnimations());
}

TEST_F(OptionsMenuTest, TheDifferenceIsTakenFromTheListTheGridShowsAndAnimated) {
    openGrid("17.5");
    auto& cv = grid->collectionView();
    // F is the second photograph (index 1): bottom row, middle column. Under "Favourites" it is
    // the first of one row: right column, at the top.
    kit::Point fWas = cv->cellForItemAt({0, 1})->center();
    grid->menuManager->selectFilter(FilterOption::favourites);  // F B G remain
    auto f = cv->cellForItemAt({0, 0});
    ASSERT_TRUE(f);
    kit::Point fTo = f->center();
    ASSERT_LT(fTo.y, fWas.y);
    ASSERT_GT(fTo.x, fWas.x);
    EXPECT_EQ(f->layer()->presentationLayer()->position(), fWas) << "F starts where it was";
    env.advance(kit::CollectionView::updateAnimationDuration / 2);
    window->layoutIfNeeded();
    kit::Point midway = f->layer()->presentationLayer()->position();
    EXPECT_LT(midway.y, fWas.y) << "and is on its way";
    EXPECT_GT(midway.y, fTo.y);
    EXPECT_GT(midway.x, fWas.x);
    EXPECT_LT(midway.x, fTo.x);
    settle();
    EXPECT_EQ(f->layer()->presentationLayer()->position(), fTo) << "and ends in its new place";

    // Something else (a library change) has put another list in the grid: the next choice starts
    // from that list, not from the one the menu computed last.
    grid->localAssets = {grid->localAssets[0]};  // F only
    cv->reloadData();
    settle();
    grid->menuManager->selectFilter(FilterOption::favourites);  // back to every photograph
    EXPECT_EQ(shown(), "PFSBHG");
    settle();
    EXPECT_EQ(cells(), 6u);
}

TEST_F(OptionsMenuTest, CheckMarksFollowTheModelAndANewGridStartsUnfiltered) {
    model->setActiveFilter({FilterOption::favourites, FilterOption::screenshots});
    openGrid("17.5");
    EXPECT_EQ(shown(), "PFSBHG") << "a new grid shows every photograph";
    EXPECT_EQ(ticks(grid->menuManager->button.lock()->menu), "Favourites+Screenshots");
    // makeFilterMenu reads the set at the time of the call.
    for (Filter f : {Filter{FilterOption::all}, Filter{FilterOption::screenshots}, Filter{FilterOption::favourites}}) {
        model->setActiveFilter(f);
        auto menu = grid->menuManager->makeFilterMenu();
        for (FilterOption o : velmora::allFilterOptions())
            EXPECT_EQ(menu->actionTitled(velmora::rawValue(o))->state == kit::MenuElementState::on, f.count(o) > 0);
    }
}

TEST_F(OptionsMenuTest, WithoutItsGridTheMenuStillEditsTheSet) {
    std::shared_ptr<MenuManager> manager;
    {
        auto gone = velmora::GalleryViewController::make(model);
        manager = std::make_shared<MenuManager>(gone, model, std::weak_ptr<kit::Button>{});
    }
    manager->selectFilter(FilterOption::screenshots);
    EXPECT_EQ(model->activeFilter(), Filter{FilterOption::screenshots});
    manager->applyFilters();
    manager->setCellsPerRow(5);  // nothing to change, nothing breaks
}

TEST_F(OptionsMenuTest, ColumnsSwitchInPlaceAnimatedAndKeepListAndSelection) {
    openGrid("17.5");
    auto& cv = grid->collectionView();
    cv->selectItem(kit::IndexPath{0, 2}, false, kit::CollectionViewScrollPosition::none);
    double wide = cv->cellForItemAt({0, 0})->frame().width();
    grid->menuManager->setCellsPerRow(5);
    EXPECT_EQ(grid->layout->nCellsPerRow, 5);
    auto first = cv->cellForItemAt({0, 0});
    EXPECT_LT(first->frame().width(), wide * 0.7);
    EXPECT_NE(first->layer()->presentationLayer()->position(), first->center()) << "moving, not jumping";
    settle();
    EXPECT_EQ(first->layer()->presentationLayer()->position(), first->center());
    EXPECT_EQ(shown(), "PFSBHG");
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<kit::IndexPath>{kit::IndexPath{0, 2}}));
    grid->menuManager->setCellsPerRow(3);
    settle();
    EXPECT_DOUBLE_EQ(cv->cellForItemAt({0, 0})->frame().width(), wide);

    // Another layout on the collection view: the layout actions leave it alone.
    auto flow = std::make_shared<kit::CollectionViewFlowLayout>();
    cv->setCollectionViewLayout(flow);
    grid->menuManager->setCellsPerRow(5);
    EXPECT_EQ(grid->layout->nCellsPerRow, 3);
}

TEST_F(OptionsMenuTest, BothHostsOfferTheSameMenuNextToTheCameraButton) {
    struct Variant {
        const char* version;
        bool floating;  // round blurred buttons at the bottom corners; else toolbar items
    } variants[] = {{"17.5", true}, {"26.0", false}};
    for (auto& v : variants) {
        SCOPED_TRACE(v.version);
        model->setActiveFilter({FilterOption::all});
        openGrid(v.version);
        std::shared_ptr<kit::Menu> menu;
        kit::Point filterAt;
        if (v.floating) {
            auto button = grid->menuManager->button.lock();
            ASSERT_TRUE(button && grid->filterButtonContainer && grid->cameraButtonContainer);
            EXPECT_TRUE(button->showsMenuAsPrimaryAction);
            EXPECT_EQ(grid->filterButtonContainer->frame(), kit::Rect(20, 844 - 30 - 52, 52, 52));
            EXPECT_EQ(grid->cameraButtonContainer->frame(), kit::Rect(390 - 20 - 52, 844 - 30 - 52, 52, 52));
            menu = button->menu;
            filterAt = centreOf(*grid->filterButtonContainer);
        } else {
            EXPECT_TRUE(grid->menuManager->button.expired()) << "the manager's button is one nothing holds";
            auto items = grid->toolbarItems();
            ASSERT_EQ(items.size(), 3u);
            EXPECT_EQ(items[0]->image->name(), "line.3.horizontal.decrease");
            EXPECT_EQ(items[0]->tintColor, kit::Color::whiteColor());
            EXPECT_FALSE(items[0]->action);
            EXPECT_TRUE(items[1]->isSpace());
            EXPECT_EQ(items[2]->image->name(), "camera");
            EXPECT_FALSE(nav->isToolbarHidden());
            EXPECT_FALSE(grid->filterButtonContainer);
            menu = items[0]->menu;
            nav->view()->layoutIfNeeded();
            auto shown = buttonIn(*nav->toolbar(), [](kit::Button& b) { return b.menu != nullptr; });
            ASSERT_TRUE(shown) << "the toolbar shows the filter item";
            filterAt = centreOf(*shown);
        }
        // The menu of the table.
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title, "Options");
        ASSERT_EQ(menu->children.size(), 2u);
        auto filter = menu->submenuTitled("Filter"), layout = menu->submenuTitled("Layout");
        ASSERT_TRUE(filter && layout);
        EXPECT_EQ(filter->image->name(), "line.3.horizontal.decrease.circle");
        ASSERT_EQ(filter->children.size(), 2u);
        for (auto& section : filter->children) {
            auto m = std::dynamic_pointer_cast<kit::Menu>(section);
            ASSERT_TRUE(m);
            EXPECT_TRUE(m->displayInline);
            EXPECT_EQ(m->title, "");
        }
        EXPECT_EQ(filter->actionTitled("Favourites")->image, nullptr);
        EXPECT_EQ(layout->image->name(), "arrow.up.and.down.and.arrow.left.and.right");
        EXPECT_EQ(layout->actionTitled("3 cells")->image->name(), "square.grid.2x2");
        EXPECT_EQ(layout->actionTitled("5 cells")->image->name(), "list.bullet");

        // By hand: tap the Options control, Filter, Favourites; then again, Layout, 5 cells.
        tapAt(filterAt);
        tapRow("Filter");
        tapRow("Favourites");
        EXPECT_EQ(shown(), "FBG");
        EXPECT_EQ(cells(), 3u);
        tapAt(filterAt);
        auto* open = kit::MenuView::openIn(*window);
        ASSERT_TRUE(open);
        EXPECT_EQ(ticks(open->shownMenu()), "Favourites") << "the menu opened after a choice shows it";
        tapRow("Layout");
        tapRow("5 cells");
        EXPECT_EQ(grid->layout->nCellsPerRow, 5);

        // The camera control beside it closes the gallery: the portrait lock comes back.
        auto delegate = std::make_shared<velmora::AppDelegate>();
        kit::Application::shared().setDelegate(delegate);
        delegate->restrictOrientation = 26;
        kit::View& bar = v.floating ? *grid->cameraButtonContainer : static_cast<kit::View&>(*nav->toolbar());
        auto* camera = buttonIn(bar, [](kit::Button& b) { return b.currentImage() && b.currentImage()->name() == "camera"; });
        ASSERT_TRUE(camera);
        tapAt(centreOf(*camera));
        EXPECT_EQ(delegate->restrictOrientation, 2);
        window->setRootViewController(nullptr);
        settle();
    }
}
