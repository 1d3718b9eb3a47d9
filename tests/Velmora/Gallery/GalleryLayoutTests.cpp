// The grid's layout arithmetic and rotation anchor, the date-range subtitle, the bar controls.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Velmora/Gallery/BlurredButton.h"
#include "Velmora/Gallery/CircularContainerView.h"
#include "Velmora/Gallery/GalleryViewController.h"
#include "Velmora/Gallery/InvertedCollectionViewLayout.h"
#include "Velmora/Gallery/PassthroughToolbar.h"
#include "kit/foundation/Console.h"
#include "kit/ui/Window.h"

using velmora::InvertedCollectionViewLayout;

namespace {

// A data source of `count` plain cells.
struct Items : kit::CollectionViewDataSource {
    int count = 0;
    int numberOfItemsInSection(kit::CollectionView&, int) override { return count; }
    std::shared_ptr<kit::CollectionViewCell> cellForItemAt(kit::CollectionView& cv, kit::IndexPath ip) override {
        return cv.dequeueReusableCell("c", ip);
    }
};

struct LayoutFixture : ::testing::Test {
    testing_support::AppEnvironment env;
    std::shared_ptr<InvertedCollectionViewLayout> layout = std::make_shared<InvertedCollectionViewLayout>();
    std::shared_ptr<kit::CollectionView> cv = kit::CollectionView::make(kit::Rect(0, 0, 393, 700), layout);
    std::shared_ptr<Items> items = std::make_shared<Items>();
    void SetUp() override {
        cv->registerClass<kit::CollectionViewCell>("c");
        cv->dataSource = items;
    }
    kit::Rect frameOf(int i) { return layout->layoutAttributesForItemAt({0, i})->frame; }
};

}  // namespace

TEST_F(LayoutFixture, CellsFillFromTheBottomRightWithExactArithmetic) {
    struct Case {
        int k, n;
        double side, height;
    } cases[] = {{3, 1, 130 + 1.0 / 3, 130 + 1.0 / 3},
                 {3, 3, 130 + 1.0 / 3, 130 + 1.0 / 3},
                 {3, 4, 130 + 1.0 / 3, 261 + 2.0 / 3},
                 {5, 4, 77.8, 77.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " columns, " + std::to_string(c.n) + " items");
        items->count = c.n;
        layout->nCellsPerRow = c.k;
        layout->invalidateLayout();
        layout->prepare();
        EXPECT_NEAR(layout->cellHeight, c.side, 1e-9);
        EXPECT_NEAR(layout->contentHeight, c.height, 1e-9);
        ASSERT_EQ(layout->cache.size(), static_cast<size_t>(c.n));
        // Item 0 is at the bottom right; items run leftwards, then up a row.
        EXPECT_NEAR(frameOf(0).maxX(), 393 - (393 - c.side * c.k - (c.k - 1)), 1e-9);
        EXPECT_NEAR(frameOf(0).maxY(), c.height, 1e-9);
    }
    // The example of four items in three columns.
    items->count = 4;
    layout->nCellsPerRow = 3;
    layout->invalidateLayout();
    layout->prepare();
    double xs[] = {262 + 2.0 / 3, 131 + 1.0 / 3, 0, 262 + 2.0 / 3};
    double ys[] = {131 + 1.0 / 3, 131 + 1.0 / 3, 131 + 1.0 / 3, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(frameOf(i).minX(), xs[i], 1e-9) << i;
        EXPECT_NEAR(frameOf(i).minY(), ys[i], 1e-9) << i;
    }
    EXPECT_EQ(layout->collectionViewContentSize().width, 393);
}

TEST_F(LayoutFixture, CacheIsKeptUntilInvalidatedAndOnlyWidthChangesInvalidate) {
    items->count = 4;
    kit::ConsoleCapture console;
    layout->prepare();
    EXPECT_FALSE(layout->isCacheDirty);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "prepare called ",
                                   "prepare finished, new cell height is 130.33333333333334 and new content height is 261.6666666666667"}));
    // A valid cache survives a prepare and more items: nothing is recomputed.
    items->count = 7;
    layout->prepare();
    EXPECT_EQ(layout->cache.size(), 4u);
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(kit::Rect(0, 300, 393, 500)));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(kit::Rect(0, 0, 852, 393)));
    // Five columns: the menu invalidates, the next prepare recomputes.
    layout->nCellsPerRow = 5;
    layout->invalidateLayout();
    EXPECT_TRUE(layout->cache.empty());
    EXPECT_EQ(layout->contentHeight, 0);
    layout->prepare();
    EXPECT_EQ(layout->cache.size(), 7u);
    EXPECT_NEAR(layout->cellHeight, 77.8, 1e-9);
    // Without items the prepare leaves everything as it is.
    items->count = 0;
    layout->ignoreCache = true;
    layout->prepare();
    EXPECT_EQ(layout->cache.size(), 7u);
    EXPECT_TRUE(layout->ignoreCache);
}

TEST_F(LayoutFixture, RotationKeepsTheRowNearestTheVisibleMiddleAtTheMiddle) {
    items->count = 30;  // ten rows of 130⅓ points and 1-point gaps: 1312⅓ points
    cv->layoutIfNeeded();
    // At offset 0 the visible middle (350) is nearest the third row from the top (middle
    // 327.83), which is row 7 from the bottom: items 21, 22, 23; the first of them wins.
    kit::ConsoleCapture console;
    layout->prepareForRotation();
    ASSERT_TRUE(layout->rotationAnchor);
    EXPECT_EQ(layout->rotationAnchor->row, 21);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"prepare for rotation found cented index path at Optional(21)"}));
    // After the new layout: that row's upper edge at the middle of the screen (row gaps not
    // counted), not clamped; the anchor is used once.
    kit::Point target = layout->targetContentOffsetForProposedContentOffset(kit::Point{4, 10});
    EXPECT_NEAR(target.y, (1312 + 1.0 / 3) - 350 - (130 + 1.0 / 3) * 8, 1e-9);
    EXPECT_EQ(target.x, 4);
    EXPECT_FALSE(layout->rotationAnchor);
    EXPECT_EQ(layout->targetContentOffsetForProposedContentOffset(kit::Point{0, 10}), (kit::Point{0, 10}));
    // A collection view without width records nothing.
    cv->setFrame(kit::Rect(0, 0, 0, 700));
    layout->prepareForRotation();
    EXPECT_FALSE(layout->rotationAnchor);
}

TEST(GalleryGrid, DateRangeSubtitleAcrossDaysMonthsAndYears) {
    auto at = [](int y, int m, int d) {
        kit::DateComponents c;
        c.year = y, c.month = m, c.day = d, c.hour = 12;
        return kit::Calendar::current().date(c);
    };
    using velmora::GalleryViewController;
    EXPECT_EQ(GalleryViewController::visibleDateRangeTitle(at(2025, 3, 7), at(2025, 3, 7)), "7 Mar 2025");
    EXPECT_EQ(GalleryViewController::visibleDateRangeTitle(at(2025, 3, 7), at(2025, 1, 12)), "7 Mar - 12 Jan 2025");
    EXPECT_EQ(GalleryViewController::visibleDateRangeTitle(at(2025, 1, 3), at(2024, 12, 28)), "3 Jan 2025 - 28 Dec 2024");
}

TEST(GalleryBarControls, CircleFollowsHeightPassthroughTakesNoTouchesButtonGrowsWithTitle) {
    testing_support::AppEnvironment env;
    auto circle = velmora::CircularContainerView::make(kit::Rect(0, 0, 52, 52));
    circle->layoutIfNeeded();
    EXPECT_EQ(circle->layer()->cornerRadius(), 26);
    circle->setFrame(kit::Rect(0, 0, 44, 44));
    circle->layoutIfNeeded();
    EXPECT_EQ(circle->layer()->cornerRadius(), 22);

    auto toolbar = velmora::PassthroughToolbar::make();
    toolbar->setFrame(kit::Rect(0, 0, 390, 49));
    toolbar->setItems({kit::BarButtonItem::withTitle("Item")});
    toolbar->layoutIfNeeded();
    kit::Point onItem = toolbar->itemViews().front()->center();
    EXPECT_NE(toolbar->hitTest(onItem), nullptr);
    toolbar->isPassthroughEnabled = true;
    EXPECT_EQ(toolbar->hitTest(onItem), nullptr);
    EXPECT_EQ(toolbar->hitTest(kit::Point{5, 5}), nullptr);

    auto button = velmora::BlurredButton::make();
    button->setTitle("Select");
    double narrow = button->intrinsicContentSize().width;
    button->setTitle("Cancel selection");
    double wide = button->intrinsicContentSize().width;
    EXPECT_GT(wide, narrow);
    button->setFrame(kit::Rect(0, 0, wide, 30));
    button->layoutIfNeeded();
    EXPECT_EQ(button->backgroundView->frame(), button->bounds());
    EXPECT_EQ(button->layer()->cornerRadius(), 12);
}
