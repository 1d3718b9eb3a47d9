// Animated collection changes: the item mapping of a batch update, cells gliding from where they
// were, new cells fading in, and a view scrolled past a shrunken end brought back.
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewAnimation.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
struct Numbers : CollectionViewDataSource {
    std::vector<int> values;  // the item's number is its cell's tag
    int numberOfItemsInSection(CollectionView&, int) override { return static_cast<int>(values.size()); }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, IndexPath ip) override {
        auto c = cv.dequeueReusableCell("cell", ip);
        c->setTag(values[static_cast<size_t>(ip.row)]);
        return c;
    }
};
}  // namespace

TEST(CollectionAnimation, ItemBeforeABatchFollowsDeletionsThenInsertions) {
    // Before: 0 1 2 3 4 5; delete 0, 2 and 3; insert at 0 and 3. After: new 1 new 4 5 ...
    auto before = itemBeforeBatch({{0, 3}, {0, 0}, {0, 2}}, {{0, 3}, {0, 0}});
    struct Case {
        int after;
        std::optional<int> was;
    } cases[] = {{0, std::nullopt}, {1, 1}, {2, 4}, {3, std::nullopt}, {4, 5}, {5, 6}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.after);
        auto got = before({0, c.after});
        ASSERT_EQ(got.has_value(), c.was.has_value());
        if (got) {
            EXPECT_EQ(*got, (IndexPath{0, *c.was}));
        }
    }
    // Other sections are untouched by section 0's changes.
    EXPECT_EQ(before({1, 2}), (IndexPath{1, 2}));
    auto none = itemBeforeBatch({}, {});
    EXPECT_EQ(none({0, 7}), (IndexPath{0, 7}));
}

class CollectionAnimationTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        layout = std::make_shared<CollectionViewFlowLayout>();
        layout->itemSize = {100, 100};
        layout->minimumInteritemSpacing = 10;
        layout->minimumLineSpacing = 10;
        cv = CollectionView::make(Rect(0, 0, 320, 400), layout);
        cv->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
        cv->registerClass<CollectionViewCell>("cell");
        numbers = std::make_shared<Numbers>();
        for (int i = 0; i < 40; ++i) numbers->values.push_back(i);
        cv->dataSource = numbers;
        window->addSubview(cv);
        idle();
    }
    std::shared_ptr<CollectionViewCell> cellShowing(int value) {
        for (auto& c : cv->visibleCells())
            if (c->tag() == value) return c;
        return nullptr;
    }
    Point onScreen(const std::shared_ptr<CollectionViewCell>& c) { return c->layer()->presentationLayer()->position(); }
    double alphaOnScreen(const std::shared_ptr<CollectionViewCell>& c) { return c->layer()->presentationLayer()->opacity(); }
    std::shared_ptr<Window> window;
    std::shared_ptr<CollectionViewFlowLayout> layout;
    std::shared_ptr<CollectionView> cv;
    std::shared_ptr<Numbers> numbers;
};

TEST_F(CollectionAnimationTest, StayingCellsGlideAndNewOnesFadeIn) {
    // Item 1 (at x 165) loses its left neighbour and moves to the first place (x 50); 99 arrives
    // at position 2.
    Point was = cv->cellForItemAt({0, 1})->center();
    animateCollectionViewChange(*cv, [&] {
        cv->performBatchUpdates([&] {
            numbers->values.erase(numbers->values.begin());
            numbers->values.insert(numbers->values.begin() + 2, 99);
            cv->deleteItems({{0, 0}});
            cv->insertItems({{0, 2}});
        });
    }, itemBeforeBatch({{0, 0}}, {{0, 2}}), 0.4);
    auto one = cellShowing(1), arrived = cellShowing(99);
    ASSERT_TRUE(one && arrived);
    EXPECT_EQ(one->frame(), Rect(0, 0, 100, 100)) << "the model is at its new place at once";
    EXPECT_EQ(onScreen(one), was) << "on screen it starts where it was";
    EXPECT_DOUBLE_EQ(alphaOnScreen(arrived), 0);
    advance(0.2);
    EXPECT_LT(onScreen(one).x, was.x);
    EXPECT_GT(onScreen(one).x, 50);
    EXPECT_GT(alphaOnScreen(arrived), 0);
    advance(0.3);
    EXPECT_EQ(onScreen(one), (Point{50, 50}));
    EXPECT_DOUBLE_EQ(alphaOnScreen(arrived), 1);
    EXPECT_FALSE(cellShowing(0));
}

TEST_F(CollectionAnimationTest, AChangeWhileCellsMoveStartsThemFromWhereTheyAreOnScreen) {
    auto removeFirst = [&] {
        animateCollectionViewChange(*cv, [&] {
            cv->performBatchUpdates([&] {
                numbers->values.erase(numbers->values.begin());
                cv->deleteItems({{0, 0}});
            });
        }, itemBeforeBatch({{0, 0}}, {}), 0.4);
    };
    removeFirst();  // 2 glides from the third place to the second
    advance(0.2);
    auto two = cellShowing(2);
    ASSERT_TRUE(two);
    Point midway = onScreen(two);
    removeFirst();  // and on to the first, from where it is
    two = cellShowing(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(onScreen(two), midway);
    advance(0.5);
    EXPECT_EQ(onScreen(two), (Point{50, 50}));
}

TEST_F(CollectionAnimationTest, AShrunkenListScrolledPastItsEndComesBackIntoView) {
    cv->setContentOffset(Point{0, cv->maximumContentOffset().y});
    idle();
    animateCollectionViewChange(*cv, [&] {
        cv->performBatchUpdates([&] {
            numbers->values = {5, 6};
            std::vector<IndexPath> gone;
            for (int i = 0; i < 40; ++i)
                if (i != 5 && i != 6) gone.push_back({0, i});
            cv->deleteItems(gone);
        });
    }, {});
    EXPECT_EQ(cv->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(cv->visibleCells().size(), 2u);
    advance(1);
    EXPECT_TRUE(cellShowing(5) && cellShowing(6));
}
