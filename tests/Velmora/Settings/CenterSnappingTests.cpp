#include <gtest/gtest.h>

#include "../../kit/ui/UITestSupport.h"
#include "Velmora/Settings/CenterSnapping.h"
#include "kit/declarative/HostingController.h"
#include "kit/declarative/Views.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace velmora;
using kit::declarative::Axis;
using kit::declarative::ScrollTarget;
using kit::Size;

namespace {

double snap(const CenteredSnappingBehaviour& b, double origin) {
    ScrollTarget t{kit::Rect(b.axis == Axis::horizontal ? origin : 7, b.axis == Axis::horizontal ? 7 : origin, 300, 200)};
    b.updateTarget(t, {});
    // The other coordinate and the size stay as proposed.
    EXPECT_EQ(b.axis == Axis::horizontal ? t.rect.origin.y : t.rect.origin.x, 7);
    EXPECT_EQ(t.rect.size, Size(300, 200));
    return b.axis == Axis::horizontal ? t.rect.origin.x : t.rect.origin.y;
}

}  // namespace

TEST(CenterSnapping, CentresOfUnequalItemsOnBothAxes) {
    ItemSizeList sizes{{100, 10}, {200, 20}, {50, 30}};
    EXPECT_EQ(CenteredSnappingBehaviour::itemCentres(sizes, 36, Axis::horizontal), (std::vector<double>{50, 236, 397}));
    EXPECT_EQ(CenteredSnappingBehaviour::itemCentres(sizes, 36, Axis::vertical), (std::vector<double>{5, 56, 117}));
    EXPECT_TRUE(CenteredSnappingBehaviour::itemCentres({}, 36, Axis::horizontal).empty());
}

TEST(CenterSnapping, ProposedTargetsComeToRestOnTheNearestCentre) {
    CenteredSnappingBehaviour h({{100, 10}, {200, 20}, {50, 30}}, 36, Axis::horizontal);
    struct Case {
        double proposed, expected;
    } cases[] = {
        {150, 186},   // g = 200: nearest centre 236
        {93, 0},      // g = 143: exactly between 50 and 236, the lower index wins
        {94, 186},    // just past halfway
        {0, 0},       // first item centred
        {-500, 0},    // before the first centre
        {347, 347},   // the last item centred
        {5000, 347},  // beyond the last centre
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(snap(h, c.proposed), c.expected) << "proposed " << c.proposed;

    CenteredSnappingBehaviour v({{10, 100}, {20, 200}, {30, 50}}, 36, Axis::vertical);
    EXPECT_DOUBLE_EQ(snap(v, 150), 186);
    EXPECT_DOUBLE_EQ(snap(CenteredSnappingBehaviour({{80, 80}}, 36, Axis::horizontal), 900), 0);  // one item
    EXPECT_DOUBLE_EQ(snap(CenteredSnappingBehaviour({}, 36, Axis::horizontal), 123), 123);         // none yet
    // Rebuilt from the same inputs, the behaviour gives the same targets.
    CenteredSnappingBehaviour again({{100, 10}, {200, 20}, {50, 30}}, 36, Axis::horizontal);
    EXPECT_DOUBLE_EQ(snap(again, 150), 186);
}

TEST(CenterSnapping, MarginsLetTheFirstAndLastItemBeCentred) {
    auto m = centringMargins({390, 600}, {{100, 10}, {200, 20}, {50, 30}}, Axis::horizontal);
    EXPECT_EQ(m.leading, 145);
    EXPECT_EQ(m.trailing, 170);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.bottom, 0);
    auto v = centringMargins({390, 600}, {{100, 10}, {200, 20}, {50, 30}}, Axis::vertical);
    EXPECT_EQ(v.top, 295);
    EXPECT_EQ(v.bottom, 285);
    EXPECT_EQ(v.leading, 0);
    // Before any item has published its size: half the viewport at both ends.
    auto e = centringMargins({390, 600}, {}, Axis::horizontal);
    EXPECT_EQ(e.leading, 195);
    EXPECT_EQ(e.trailing, 195);
    // An item wider than the viewport gives a negative margin, passed on unclamped.
    EXPECT_EQ(centringMargins({100, 100}, {{300, 10}}, Axis::horizontal).leading, -100);
}

class CenterSnappingScrollTest : public UITest {};

TEST_F(CenterSnappingScrollTest, AScrolledCarouselComesToRestWithAnItemCentred) {
    using namespace kit::declarative;
    auto window = kit::Window::make();
    window->setFrame(kit::Rect(0, 0, 390, 600));
    window->setWindowSafeAreaInsets(kit::EdgeInsets{});
    window->makeKeyAndVisible();
    std::vector<View> items;
    double widths[] = {100, 200, 50, 150};
    for (int i = 0; i < 4; ++i) items.push_back(snappingItem(ColorView(kit::Color::white(0.3)).frame(widths[i], 80)));
    auto host = std::make_shared<HostingController>(
        centerSnappingScroll(ScrollView(Axis::horizontal, HStack(items, VerticalAlignment::center, 36)), Axis::horizontal, 36));
    window->setRootViewController(host);
    window->layoutAndDisplayIfNeeded();

    kit::ScrollView* scroll = nullptr;
    std::function<void(kit::View&)> find = [&](kit::View& v) {
        for (auto& s : v.subviews()) {
            if (auto* sv = dynamic_cast<kit::ScrollView*>(s.get())) scroll = sv;
            find(*s);
        }
    };
    find(*host->view());
    ASSERT_NE(scroll, nullptr);
    // The scroll view was measured (80 high), and the first item starts centred.
    EXPECT_EQ(scroll->frame().size, Size(390, 80));
    EXPECT_EQ(scroll->contentInset().left, 145);
    EXPECT_EQ(scroll->contentInset().right, 120);
    EXPECT_EQ(scroll->contentOffset().x, -145);

    // A drag of 200 points to the left ends near the second item's centre (236) and settles on it:
    // origin 186, offset 186 - 145.
    window->drag({300, 300}, {100, 300}, 40, 4.0);
    advance(3);
    idle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 186 - 145);
    double middle = scroll->contentOffset().x + 195;  // content coordinate in the middle of the viewport
    EXPECT_DOUBLE_EQ(middle, 236);
}
