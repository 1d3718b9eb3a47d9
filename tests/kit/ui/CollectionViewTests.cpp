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
