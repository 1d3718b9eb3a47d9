#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Items : CollectionViewDataSource, CollectionViewDelegate {
    int count = 100;
    std::vector<IndexPath> selected, deselected;
    int numberOfItemsInSection(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, IndexPath ip) override {
        auto c = cv.dequeueReusableCell("cell", ip);
        c->setTag(ip.row);
        return c;
    }
    void didSelectItemAt(CollectionView&, IndexPath ip) override { selected.push_back(ip); }
    void didDeselectItemAt(CollectionView&, IndexPath ip) override { deselected.push_back(ip); }
};

// Counts prepares; invalidates on width changes only, like the grid's layout.
struct CountingLayout : CollectionViewFlowLayout {
    int prepares = 0, invalidations = 0, targets = 0;
    void prepare() override {
        ++prepares;
        CollectionViewFlowLayout::prepare();
    }
    void invalidateLayout() override {
        ++invalidations;
        CollectionViewFlowLayout::invalidateLayout();
    }
    Point targetContentOffsetForProposedContentOffset(Point p) override {
        ++targets;
        return p;
    }
};
}  // namespace

class CollectionTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        layout = std::make_shared<CountingLayout>();
        layout->itemSize = {120, 120};
        layout->minimumInteritemSpacing = 15;
        layout->minimumLineSpacing = 10;
        cv = CollectionView::make(Rect(0, 0, 390, 844), layout);
        cv->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
        cv->registerClass<CollectionViewCell>("cell");
        items = std::make_shared<Items>();
        cv->dataSource = items;
        cv->setDelegate(items);
        window->addSubview(cv);
        idle();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<CountingLayout> layout;
    std::shared_ptr<CollectionView> cv;
    std::shared_ptr<Items> items;
};

TEST_F(CollectionTest, LaysOutOnlyVisibleItemsAndReusesCells) {
    EXPECT_EQ(cv->contentSize(), (Size{390, 34 * 120 + 33 * 10}));
    EXPECT_EQ(cv->visibleCells().size(), 3u * 7);  // rows 0…6 reach into 844 points
    EXPECT_EQ(cv->cellForItemAt({0, 4})->frame(), Rect(135, 130, 120, 120));
    int prepares = layout->prepares;
    cv->setContentOffset({0, 1300});
    idle();
    EXPECT_EQ(layout->prepares, prepares);  // scrolling does not prepare again
    EXPECT_FALSE(cv->cellForItemAt({0, 0}));
    EXPECT_TRUE(cv->cellForItemAt({0, 30}));
    // Width changes prepare again and ask for a target offset.
    cv->setFrame(Rect(0, 0, 500, 844));
    idle();
    EXPECT_EQ(layout->prepares, prepares + 1);
    EXPECT_EQ(layout->targets, 1);
    FatalTrap trap;
    EXPECT_THROW(cv->dequeueReusableCell("nope", {}), FatalError);
}

// A layout that anchors a turn on a row the new size cannot bring to the middle (past the end,
// or before the start) still leaves the content where it can scroll, as the grid with a few
// photographs does when the phone turns.
TEST_F(CollectionTest, AnOffsetALayoutPicksForANewSizeStaysWithinTheScrollableRange) {
    struct Overshooting : CollectionViewFlowLayout {
        double by = 0;
        Point targetContentOffsetForProposedContentOffset(Point p) override { return {p.x, p.y + by}; }
    };
    auto overshooting = std::make_shared<Overshooting>();
    overshooting->itemSize = {120, 120};
    overshooting->minimumInteritemSpacing = 15;
    overshooting->minimumLineSpacing = 10;
    cv->setCollectionViewLayout(overshooting);
    idle();
    const double end = 34 * 120 + 33 * 10 - 844;
    for (auto [by, want] : {std::pair{100000.0, end}, std::pair{-100000.0, 0.0}}) {
        overshooting->by = by;
        cv->setContentOffset({0, 1300});
        cv->setFrame(Rect(0, 0, cv->frame().width() == 390 ? 500 : 390, 844));
        idle();
        EXPECT_EQ(cv->contentOffset().y, want) << by;
    }
}

TEST_F(CollectionTest, TapsSelectSingleOrManyAndBatchUpdatesKeepSelection) {
    window->tap({60, 60});
    EXPECT_EQ(items->selected, (std::vector<IndexPath>{IndexPath{0, 0}}));
    window->tap({60 + 135, 60});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 1}}));
    EXPECT_EQ(items->deselected, (std::vector<IndexPath>{IndexPath{0, 0}}));

    cv->allowsMultipleSelection = true;
    advance(1);
    window->tap({60 + 270, 60});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}, {0, 2}}));
    advance(1);
    window->tap({60 + 135, 60});  // a selected item: deselect
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 2}}));

    // Delete item 0 and insert two at the front: the selected item 2 becomes item 3.
    int invalidations = layout->invalidations;
    bool done = false;
    cv->performBatchUpdates([&] {
        items->count = 101;
        cv->deleteItems({{0, 0}});
        cv->insertItems({{0, 0}, {0, 1}});
    }, [&](bool finished) { done = finished; });
    EXPECT_EQ(layout->invalidations, invalidations + 1);
    idle();
    EXPECT_FALSE(done);  // the completion waits for the batch's animation
    advance(CollectionView::updateAnimationDuration);
    EXPECT_TRUE(done);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 3}}));
    EXPECT_TRUE(cv->cellForItemAt({0, 3})->isSelected());
    EXPECT_EQ(cv->cellForItemAt({0, 100}), nullptr);

    items->count = 2;
    cv->reloadData();
    idle();
    EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
    EXPECT_EQ(cv->visibleCells().size(), 2u);
}

TEST_F(CollectionTest, ScrollsToItems) {
    cv->scrollToItem({0, 60}, CollectionViewScrollPosition::centeredVertically, false);
    auto a = cv->layoutAttributesForItemAt({0, 60});
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(cv->contentOffset().y, a->frame.midY() - 422);
    cv->scrollToItem({0, 99}, CollectionViewScrollPosition::top, false);
    EXPECT_DOUBLE_EQ(cv->contentOffset().y, cv->maximumContentOffset().y);  // clamped
}

namespace {
// A list of item ids; each cell is tagged with its item's id. Items whose id is in `dimmed` get
// alpha 0.8 from the data source, as a ticked grid cell does.
struct IdList : CollectionViewDataSource {
    std::vector<int> ids;
    std::set<int> dimmed;
    int sections = 1;
    int numberOfSections(CollectionView&) override { return sections; }
    int numberOfItemsInSection(CollectionView&, int) override { return static_cast<int>(ids.size()); }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, IndexPath ip) override {
        auto c = cv.dequeueReusableCell("cell", ip);
        int id = ids[static_cast<size_t>(ip.row)];
        c->setTag(id);
        if (dimmed.count(id)) c->setAlpha(0.8);
        return c;
    }
};

double presentedAlpha(const View& v) { return std::get<double>(*v.layer()->presentationValue("opacity")); }
Point presentedCenter(const View& v) { return std::get<Point>(*v.layer()->presentationValue("position")); }
}  // namespace

// The grid of CollectionTest (three 120-point cells to a row, 135 points apart; 7 rows in view)
// over a list of 30 ids, with multiple selection.
class CollectionBatch : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        cv->allowsMultipleSelection = true;
        items = std::make_shared<IdList>();
        for (int i = 0; i < 30; ++i) items->ids.push_back(i);
        cv->dataSource = items;
        cv->reloadData();
        idle();
    }
    void settle() {
        advance(CollectionView::updateAnimationDuration);
        idle();
    }
    // Every cell shown carries the id of the item at its index path; once the animations are over
    // the only cells among the view's subviews are the visible ones.
    void expectCellsMatchTheList(bool settled = true) {
        int cells = 0;
        for (auto& v : cv->subviews())
            if (auto c = std::dynamic_pointer_cast<CollectionViewCell>(v)) {
                ++cells;
                bool shown = false;
                for (auto ip : cv->indexPathsForVisibleItems())
                    if (cv->cellForItemAt(ip) == c) {
                        shown = true;
                        EXPECT_EQ(c->tag(), items->ids[static_cast<size_t>(ip.row)]) << "item " << ip.row;
                        EXPECT_EQ(c->isSelected(), selectedIds().count(c->tag()) > 0) << "item " << ip.row;
                    }
                EXPECT_TRUE(shown || !settled) << "a cell of id " << c->tag() << " is left over";
            }
        if (settled) {
            EXPECT_EQ(cells, static_cast<int>(cv->indexPathsForVisibleItems().size()));
        }
    }
    std::set<int> selectedIds() {
        std::set<int> out;
        for (auto ip : cv->indexPathsForSelectedItems()) out.insert(items->ids[static_cast<size_t>(ip.row)]);
        return out;
    }
    std::shared_ptr<IdList> items;
};

TEST_F(CollectionBatch, ABatchThatDoesNotAddUpStopsWithItsCountsAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<int> ids;  // the list after the update
        std::vector<IndexPath> deletions, insertions, reloads;
        std::vector<std::pair<IndexPath, IndexPath>> moves;
        std::string message;
    };
    std::vector<int> without0(items->ids.begin() + 1, items->ids.end());
    std::vector<int> plusOne = items->ids;
    plusOne.insert(plusOne.begin(), 99);
    const std::string head = "Invalid batch update of a collection view: ";
    std::vector<Case> cases = {
        {"insert not reported", plusOne, {}, {}, {}, {},
         "section 0 holds 31 items after the update, but the 30 items before it, 0 deleted and 0 inserted "
         "(0 moved in, 0 moved out) make 30"},
        {"one delete too many", without0, {{0, 0}, {0, 1}}, {}, {}, {},
         "section 0 holds 29 items after the update, but the 30 items before it, 2 deleted and 0 inserted "
         "(0 moved in, 0 moved out) make 28"},
        {"delete past the end", without0, {{0, 30}}, {}, {}, {},
         "cannot use item 30 of section 0 (deleted): section 0 holds 30 items before the update"},
        {"insert past the end", plusOne, {}, {{0, 31}}, {}, {},
         "cannot use item 31 of section 0 (inserted): section 0 holds 31 items after the update"},
        {"deleted twice", without0, {{0, 0}, {0, 0}}, {}, {}, {}, "item 0 of section 0 is deleted and deleted in the same batch"},
        {"deleted and reloaded", without0, {{0, 0}}, {}, {{0, 0}}, {},
         "item 0 of section 0 is deleted and reloaded in the same batch"},
        {"inserted twice", plusOne, {}, {{0, 0}, {0, 0}}, {}, {}, "item 0 of section 0 is inserted and inserted in the same batch"},
        {"moved after deletion", without0, {{0, 3}}, {}, {}, {{{0, 3}, {0, 5}}},
         "item 3 of section 0 is deleted and moved away in the same batch"},
        {"negative index", items->ids, {}, {}, {{0, -1}}, {},
         "cannot use item -1 of section 0 (reloaded): section 0 holds 30 items before the update"},
    };
    cv->selectItem(IndexPath{0, 4}, false, CollectionViewScrollPosition::none);
    auto cellBefore = cv->cellForItemAt({0, 4});
    auto original = items->ids;
    FatalTrap trap;
    for (auto& c : cases) {
        items->ids = original;
        try {
            cv->performBatchUpdates([&] {
                items->ids = c.ids;
                cv->deleteItems(c.deletions);
                cv->insertItems(c.insertions);
                cv->reloadItems(c.reloads);
                for (auto& [from, to] : c.moves) cv->moveItem(from, to);
            });
            ADD_FAILURE() << c.name << ": no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.what(), head + c.message) << c.name;
        }
        // Nothing moved: the view still shows the list it showed, with its selection.
        items->ids = original;
        EXPECT_EQ(cv->cellForItemAt({0, 4}), cellBefore) << c.name;
        EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 4}})) << c.name;
        expectCellsMatchTheList();
    }
    // Sections are not inserted in a batch.
    try {
        cv->performBatchUpdates([&] { items->sections = 2; });
        ADD_FAILURE() << "a new section passed";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.what(), head + "the data source has 2 sections after the update but had 1 before it "
                                   "(sections are not inserted or deleted in a batch)");
    }
    items->sections = 1;
    // A batch after the failed ones works from the same counts.
    cv->performBatchUpdates([&] {
        items->ids.erase(items->ids.begin());
        cv->deleteItems({{0, 0}});
    });
    settle();
    expectCellsMatchTheList();
    EXPECT_EQ(selectedIds(), (std::set<int>{4}));
}

// Random batches of deletions, insertions, moves and reloads against a list of ids: after each,
// every cell shows the item at its place, the selection names the same items (less the deleted
// ones) and kept items keep their cells.
TEST_F(CollectionBatch, CellsAndSelectionFollowTheirItemsThroughRandomBatches) {
    std::mt19937 random(7);
    int nextId = 1000;
    for (int round = 0; round < 60; ++round) {
        // Tick a few items at random.
        int n = static_cast<int>(items->ids.size());
        for (int k = 0; k < 3 && n > 0; ++k)
            cv->selectItem(IndexPath{0, static_cast<int>(random() % static_cast<unsigned>(n))}, false,
                           CollectionViewScrollPosition::none);
        std::set<int> selectedBefore = selectedIds();
        std::map<int, std::shared_ptr<CollectionViewCell>> cellsBefore;
        for (auto ip : cv->indexPathsForVisibleItems()) cellsBefore[items->ids[static_cast<size_t>(ip.row)]] = cv->cellForItemAt(ip);

        std::vector<int> old = items->ids;
        std::set<int> deleted, reloaded;
        for (int i = 0; i < n; ++i) {
            auto r = random() % 10;
            if (r == 0) deleted.insert(i);
            else if (r == 1) reloaded.insert(i);
        }
        std::vector<int> updated;
        for (int i = 0; i < n; ++i)
            if (!deleted.count(i)) updated.push_back(old[static_cast<size_t>(i)]);
        // One move of a kept, unreloaded item, then a few insertions.
        std::optional<std::pair<int, int>> move;  // old index, id
        for (int i = 0; i < n; ++i)
            if (!deleted.count(i) && !reloaded.count(i) && random() % 4 == 0) {
                move = std::make_pair(i, old[static_cast<size_t>(i)]);
                updated.erase(std::find(updated.begin(), updated.end(), move->second));
                break;
            }
        std::set<int> insertedIds;
        for (int k = static_cast<int>(random() % 4); k > 0; --k) {
            int at = static_cast<int>(random() % (updated.size() + 1));
            updated.insert(updated.begin() + at, nextId);
            insertedIds.insert(nextId++);
        }
        if (move) {
            int at = static_cast<int>(random() % (updated.size() + 1));
            updated.insert(updated.begin() + at, move->second);
        }
        cv->performBatchUpdates([&] {
            items->ids = updated;
            std::vector<IndexPath> del, ins, rel;
            for (int i : deleted) del.push_back({0, i});
            for (int i : reloaded) rel.push_back({0, i});
            for (size_t i = 0; i < updated.size(); ++i)
                if (insertedIds.count(updated[i])) ins.push_back({0, static_cast<int>(i)});
            cv->deleteItems(del);
            cv->reloadItems(rel);
            cv->insertItems(ins);
            if (move) {
                int to = static_cast<int>(std::find(updated.begin(), updated.end(), move->second) - updated.begin());
                cv->moveItem({0, move->first}, {0, to});
            }
        });
        std::set<int> expectedSelection;
        for (int i = 0; i < n; ++i)
            if (!deleted.count(i) && selectedBefore.count(old[static_cast<size_t>(i)])) expectedSelection.insert(old[static_cast<size_t>(i)]);
        ASSERT_EQ(selectedIds(), expectedSelection) << "round " << round;
        if (round % 3) settle();  // some batches start while the last one still animates
        else advance(0.1);
        expectCellsMatchTheList(round % 3 != 0);
        for (auto ip : cv->indexPathsForVisibleItems()) {
            int id = items->ids[static_cast<size_t>(ip.row)];
            auto it = cellsBefore.find(id);
            bool wasReloaded = std::any_of(reloaded.begin(), reloaded.end(), [&](int i) { return old[static_cast<size_t>(i)] == id; });
            if (it != cellsBefore.end() && !wasReloaded && round % 3) {
                EXPECT_EQ(cv->cellForItemAt(ip), it->second) << "id " << id;
            }
        }
        // Untick some so the selection does not fill up.
        for (auto ip : cv->indexPathsForSelectedItems())
            if (random() % 2) cv->deselectItem(ip, false);
    }
    settle();
    expectCellsMatchTheList();
}

TEST_F(CollectionBatch, DeletedCellsFadeOutNewOnesFadeInAndKeptOnesSlide) {
    auto deletedCell = cv->cellForItemAt({0, 0});
    auto slidingCell = cv->cellForItemAt({0, 2});  // moves one place left: from x 330 to x 195
    ASSERT_TRUE(deletedCell && slidingCell);
    bool done = false, finished = false;
    cv->performBatchUpdates([&] {
        items->ids.erase(items->ids.begin() + 0);
        items->ids.insert(items->ids.begin() + 5, 500);
        cv->deleteItems({{0, 0}});
        cv->insertItems({{0, 5}});
    }, [&](bool f) { done = true; finished = f; });
    advance(CollectionView::updateAnimationDuration / 2);
    // Halfway: the deleted cell is still on screen, half transparent; the new one half opaque;
    // the kept cell between its two places.
    EXPECT_EQ(deletedCell->superview(), cv.get());
    EXPECT_GT(presentedAlpha(*deletedCell), 0.05);
    EXPECT_LT(presentedAlpha(*deletedCell), 0.95);
    auto inserted = cv->cellForItemAt({0, 5});
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->tag(), 500);
    EXPECT_GT(presentedAlpha(*inserted), 0.05);
    EXPECT_LT(presentedAlpha(*inserted), 0.95);
    EXPECT_EQ(cv->cellForItemAt({0, 1}), slidingCell);
    double x = presentedCenter(*slidingCell).x;
    EXPECT_GT(x, 195 + 60 + 1);
    EXPECT_LT(x, 330 + 60 - 1);
    EXPECT_FALSE(done);
    settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(finished);
    EXPECT_EQ(deletedCell->superview(), nullptr);
    EXPECT_DOUBLE_EQ(presentedAlpha(*inserted), 1);
    EXPECT_EQ(slidingCell->frame(), Rect(135, 0, 120, 120));
    expectCellsMatchTheList();
    // While a deleted cell fades out over the place of a new one, a tap there reaches the new one;
    // a reload of everything meanwhile leaves no fading cell behind.
    auto items0 = cv->cellForItemAt({0, 0});
    cv->performBatchUpdates([&] {
        items->ids.erase(items->ids.begin());
        items->ids.insert(items->ids.begin(), 600);
        cv->deleteItems({{0, 0}});
        cv->insertItems({{0, 0}});
    });
    advance(0.1);
    window->tap({60, 60});
    EXPECT_EQ(selectedIds(), (std::set<int>{600}));
    EXPECT_EQ(items0->superview(), cv.get());
    cv->reloadData();
    idle();
    expectCellsMatchTheList();  // no fading cell left, though the animation has not ended
    // Inside performWithoutAnimation everything is in place at once.
    slidingCell = cv->cellForItemAt({0, 1});
    View::performWithoutAnimation([&] {
        cv->performBatchUpdates([&] {
            items->ids.erase(items->ids.begin());
            cv->deleteItems({{0, 0}});
        });
    });
    EXPECT_EQ(slidingCell->frame(), Rect(0, 0, 120, 120));
    EXPECT_DOUBLE_EQ(presentedCenter(*slidingCell).x, 60);
}

TEST_F(CollectionBatch, OffScreenABatchAppliesAtOnce) {
    auto deleted = cv->cellForItemAt({0, 0});
    cv->removeFromSuperview();
    bool done = false;
    cv->performBatchUpdates([&] {
        items->ids.erase(items->ids.begin());
        cv->deleteItems({{0, 0}});
    }, [&](bool finished) { done = finished; });
    EXPECT_EQ(deleted->superview(), nullptr);
    EXPECT_FALSE(deleted->layer()->hasAnimations());
    idle();
    EXPECT_TRUE(done);
    window->addSubview(cv);
    idle();
    expectCellsMatchTheList();
    EXPECT_EQ(cv->cellForItemAt({0, 0})->tag(), 1);
}

TEST_F(CollectionBatch, WhatTheDataSourceSetsOnACellOutlivesLayoutPassesAndBatches) {
    // Item 4 is dimmed by the data source (a ticked look); layout passes do not undo it.
    items->dimmed = {4};
    cv->reloadData();
    idle();
    auto cell = cv->cellForItemAt({0, 4});
    ASSERT_TRUE(cell);
    EXPECT_DOUBLE_EQ(cell->alpha(), 0.8);
    cv->setContentOffset({0, 20});
    cv->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(cell->alpha(), 0.8);
    // A batch that moves it keeps the cell and the look; a reload fades the new cell in to it.
    cv->performBatchUpdates([&] {
        items->ids.insert(items->ids.begin(), 77);
        cv->insertItems({{0, 0}});
    });
    settle();
    EXPECT_EQ(cv->cellForItemAt({0, 5}), cell);
    EXPECT_DOUBLE_EQ(cell->alpha(), 0.8);
    cv->reloadItems({{0, 5}});
    settle();
    ASSERT_TRUE(cv->cellForItemAt({0, 5}));
    EXPECT_DOUBLE_EQ(presentedAlpha(*cv->cellForItemAt({0, 5})), 0.8);
}

TEST_F(CollectionBatch, SelectsSeveralInCodeAndOnlyItemsThatExist) {
    cv->selectItem(IndexPath{0, 3}, false, CollectionViewScrollPosition::none);
    cv->selectItem(IndexPath{0, 1}, false, CollectionViewScrollPosition::none);
    cv->selectItem(IndexPath{0, 30}, false, CollectionViewScrollPosition::none);  // past the end
    cv->selectItem(IndexPath{0, -1}, false, CollectionViewScrollPosition::none);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}, {0, 3}}));
    EXPECT_TRUE(cv->cellForItemAt({0, 3})->isSelected());
    cv->deselectItem({0, 3}, false);
    EXPECT_FALSE(cv->cellForItemAt({0, 3})->isSelected());
    // A cell shown later for a selected item comes selected.
    cv->selectItem(IndexPath{0, 29}, false, CollectionViewScrollPosition::none);
    cv->scrollToItem({0, 29}, CollectionViewScrollPosition::bottom, false);
    idle();
    ASSERT_TRUE(cv->cellForItemAt({0, 29}));
    EXPECT_TRUE(cv->cellForItemAt({0, 29})->isSelected());
    // Without multiple selection a selection replaces the others.
    cv->allowsMultipleSelection = false;
    cv->selectItem(IndexPath{0, 28}, false, CollectionViewScrollPosition::none);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 28}}));
}

TEST_F(CollectionBatch, ALayoutChangedInsideAnEmptyBatchSlidesTheCellsToTheirNewPlaces) {
    // Three 120-point cells a row become five 60-point ones: item 4 moves from the second row's
    // middle to the first row's end.
    Point was = presentedCenter(*cv->cellForItemAt({0, 4}));
    cv->performBatchUpdates([&] { layout->itemSize = {60, 60}; });
    auto four = cv->cellForItemAt({0, 4});
    ASSERT_TRUE(four);
    Point to = four->center();
    EXPECT_LT(to.y, was.y) << "the model is at its new place at once";
    EXPECT_EQ(presentedCenter(*four), was) << "on screen it starts where it was";
    advance(CollectionView::updateAnimationDuration / 2);
    EXPECT_LT(presentedCenter(*four).y, was.y);
    EXPECT_GT(presentedCenter(*four).y, to.y);
    settle();
    EXPECT_EQ(presentedCenter(*four), to);
    expectCellsMatchTheList();
}

TEST_F(CollectionBatch, AShrunkenListScrolledPastItsEndComesBackIntoView) {
    cv->setContentOffset(Point{0, cv->maximumContentOffset().y});
    idle();
    ASSERT_GT(cv->contentOffset().y, 0);
    cv->performBatchUpdates([&] {
        items->ids = {5, 6};
        std::vector<IndexPath> gone;
        for (int i = 0; i < 30; ++i)
            if (i != 5 && i != 6) gone.push_back({0, i});
        cv->deleteItems(gone);
    });
    EXPECT_EQ(cv->contentOffset(), (Point{0, 0}));
    settle();
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 2u);
    expectCellsMatchTheList();
}

// Scrolling to an item puts it at the edge or the middle of the part the insets leave clear (the
// same end a drag comes to), and the visible items follow the offset at once, before a layout
// pass has placed their cells (a delegate asked while the scroll happens sees what will show).
TEST_F(CollectionTest, ScrollToItemHonoursTheInsetsAndVisibleItemsFollowTheOffset) {
    cv->setContentInset(EdgeInsets{100, 0, 80, 0});  // bars above and below
    idle();
    struct Case {
        CollectionViewScrollPosition position;
        int item;
        double offset;
    };
    // Rows are 130 points apart; item 30 is in row 10 (1300 to 1420).
    const double maxOffset = 34 * 120 + 33 * 10 + 80 - 844;
    for (const Case& c : std::vector<Case>{{CollectionViewScrollPosition::top, 30, 1300 - 100},
                                           {CollectionViewScrollPosition::bottom, 30, 1420 + 80 - 844},
                                           {CollectionViewScrollPosition::centeredVertically, 30, 1360 - 100 - (844 - 180) / 2.0},
                                           {CollectionViewScrollPosition::bottom, 99, maxOffset},
                                           {CollectionViewScrollPosition::top, 0, -100}}) {
        cv->scrollToItem({0, c.item}, c.position, false);
        EXPECT_DOUBLE_EQ(cv->contentOffset().y, c.offset) << c.item;
        // The items whose rows (120 high, 10 apart) reach into the bounds, before any layout pass.
        std::vector<IndexPath> want;
        for (int i = 0; i < 100; ++i) {
            double top = 130.0 * (i / 3);
            if (top + 120 > c.offset && top < c.offset + 844) want.push_back({0, i});
        }
        EXPECT_EQ(cv->indexPathsForVisibleItems(), want) << c.item;
    }
    // A drag past the end comes to rest at the same offset as the scroll to the last item.
    cv->setContentOffset(Point{0, maxOffset - 40});
    window->drag({195, 600}, {195, 400}, 10, 0.3);
    advance(5);
    EXPECT_DOUBLE_EQ(cv->contentOffset().y, maxOffset);
}
