#include <gtest/gtest.h>

#include "../ui/UITestSupport.h"
#include "kit/declarative/HostingController.h"
#include "kit/declarative/Node.h"
#include "kit/declarative/Views.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/Control.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace kit::declarative;
using kit::Color;
using kit::Point;
using kit::Rect;
using kit::Size;

namespace {

// Every kit view under `root` (depth first).
void allViews(kit::View& root, std::vector<kit::View*>& out) {
    for (auto& v : root.subviews()) {
        out.push_back(v.get());
        allViews(*v, out);
    }
}

template <class T>
std::vector<T*> viewsOf(kit::View& root) {
    std::vector<kit::View*> all;
    allViews(root, all);
    std::vector<T*> out;
    for (auto* v : all)
        if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
    return out;
}

kit::Label* labelWithText(kit::View& root, const std::string& text) {
    for (auto* l : viewsOf<kit::Label>(root))
        if (l->text() == text) return l;
    return nullptr;
}

// Sizes published by items, concatenated in view order.
struct SizesKey {
    using Value = std::vector<Size>;
    static Value defaultValue() { return {}; }
    static void reduce(Value& value, Value next) { value.insert(value.end(), next.begin(), next.end()); }
};

// Snaps to multiples of 100 along x.
class HundredsBehavior : public ScrollTargetBehavior {
public:
    void updateTarget(ScrollTarget& target, const ScrollTargetContext&) const override {
        target.rect.origin.x = std::round(target.rect.origin.x / 100) * 100;
    }
};

class Counter : public Component {
public:
    State<int> count{0};
    View body() const override {
        return VStack({Text("Count " + std::to_string(count.get())),
                       Button([this] { count.set(count.get() + 1); }, Text("Add").frame(100, 40))});
    }
};

}  // namespace

class DeclarativeTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = kit::Window::make();
        window->setFrame(Rect(0, 0, 400, 600));
        window->setWindowSafeAreaInsets(kit::EdgeInsets{});
        window->makeKeyAndVisible();
    }
    std::shared_ptr<HostingController> host(View root) {
        auto h = std::make_shared<HostingController>(std::move(root));
        window->setRootViewController(h);
        window->layoutAndDisplayIfNeeded();
        return h;
    }
    std::shared_ptr<kit::Window> window;
};

TEST_F(DeclarativeTest, StacksFramesAndPaddingPlaceTheirChildren) {
    // A fixed box, padded, over a row whose spacer pushes the second box to the trailing edge;
    // the whole column is centred in the 400 × 600 root.
    auto h = host(VStack({ColorView(Color::rgba(1, 0, 0)).frame(100, 50).padding(10),
                          HStack({ColorView(Color::rgba(0, 1, 0)).frame(40, 40), Spacer(),
                                  ColorView(Color::rgba(0, 0, 1)).frame(60, 20)})
                              .frame(FrameLimits{.maxWidth = infinity}, Alignment::leading())},
                         HorizontalAlignment::center, 0));
    auto shapes = viewsOf<kit::View>(*h->view());
    ASSERT_EQ(shapes.size(), 3u);
    // Column: 120 × 70 box + 40 row = 400 wide (the row is unbounded), 110 high, centred vertically.
    double top = (600 - 110) / 2.0;
    EXPECT_EQ(shapes[0]->frame(), Rect(150, top + 10, 100, 50));
    EXPECT_EQ(shapes[1]->frame(), Rect(0, top + 70, 40, 40));
    EXPECT_EQ(shapes[2]->frame(), Rect(340, top + 80, 60, 20));
}

TEST_F(DeclarativeTest, TextWrapsToTheOfferedWidthAndFlexibleFramesAlignIt) {
    std::string longText = "A long line of text that needs more than one line in a narrow column";
    auto h = host(VStack({Text(longText).frame(FrameLimits{.maxWidth = infinity}, Alignment::leading()),
                          Text("short")})
                      .frame(200, std::nullopt));
    auto* wrapped = labelWithText(*h->view(), longText);
    auto* shortLabel = labelWithText(*h->view(), "short");
    ASSERT_TRUE(wrapped && shortLabel);
    EXPECT_LE(wrapped->frame().size.width, 200);
    EXPECT_GT(wrapped->frame().size.height, 2 * shortLabel->frame().size.height - 1);
    EXPECT_EQ(wrapped->frame().origin.x, 100);  // leading edge of the 200-wide column at x 100
    EXPECT_NEAR(shortLabel->frame().origin.x + shortLabel->frame().size.width / 2, 200, 1);  // centred
}

TEST_F(DeclarativeTest, StateChangesReevaluateOnTheNextTurnAndKeepTheKitViews) {
    auto counter = std::make_shared<Counter>();
    auto h = host(component(counter));
    auto* label = labelWithText(*h->view(), "Count 0");
    ASSERT_NE(label, nullptr);
    int before = h->evaluationCount();

    auto controls = viewsOf<kit::Control>(*h->view());
    ASSERT_EQ(controls.size(), 1u);
    Rect f = controls[0]->convertRectTo(controls[0]->bounds(), nullptr);
    window->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    EXPECT_EQ(counter->count.get(), 1);
    EXPECT_EQ(h->evaluationCount(), before);  // not yet: on the next turn
    idle();
    EXPECT_EQ(h->evaluationCount(), before + 1);
    EXPECT_EQ(labelWithText(*h->view(), "Count 1"), label);  // the same label, new text

    counter->count.set(1);  // unchanged value: nothing to do
    idle();
    EXPECT_EQ(h->evaluationCount(), before + 1);
}

// A component whose state is made inside a parent's body keeps its value across evaluations.
class Parent : public Component {
public:
    State<int> tick{0};
    class Child : public Component {
    public:
        State<std::string> text{"first"};
        View body() const override { return Text(text.get()); }
    };
    mutable std::shared_ptr<Child> lastChild;
    View body() const override {
        lastChild = std::make_shared<Child>();
        return VStack({Text("tick " + std::to_string(tick.get())), component(lastChild)});
    }
};

TEST_F(DeclarativeTest, StatesMadeInABodyAreMatchedByPlace) {
    auto parent = std::make_shared<Parent>();
    auto h = host(component(parent));
    parent->lastChild->text.set("second");
    idle();
    ASSERT_NE(labelWithText(*h->view(), "second"), nullptr);
    parent->tick.set(1);
    idle();
    EXPECT_NE(labelWithText(*h->view(), "tick 1"), nullptr);
    EXPECT_NE(labelWithText(*h->view(), "second"), nullptr);  // the re-made child kept its state
    EXPECT_EQ(parent->lastChild->text.get(), "second");
}

TEST_F(DeclarativeTest, PreferencesTravelUpInViewOrderAndObserversSeeOnlyChanges) {
    std::vector<std::vector<Size>> seen;
    auto item = [](double w) {
        return ColorView(Color::whiteColor())
            .frame(w, 30)
            .background(GeometryReader([](Size s) { return ColorView(Color::clear()).preference<SizesKey>({s}); }));
    };
    auto root = HStack({item(10), item(20), item(30)}, kit::declarative::VerticalAlignment::center, 0)
                    .onPreferenceChange<SizesKey>([&](const std::vector<Size>& v) { seen.push_back(v); });
    auto h = host(root);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<Size>{{10, 30}, {20, 30}, {30, 30}}));
    h->update();
    EXPECT_EQ(seen.size(), 1u);  // same value: no call
}

TEST_F(DeclarativeTest, EnvironmentFlowsDownAndOpenURLCanBeReplaced) {
    std::string opened;
    class Opener : public Component {
    public:
        View body() const override {
            auto open = currentEnvironment().openURL;
            return Button([open] { open("https://example.org/page"); }, Text("Open").frame(80, 40));
        }
    };
    auto root = make<Opener>()
                    .foregroundColor(Color::rgba(1, 0, 0))
                    .environment([&](EnvironmentValues& e) { e.openURL = [&](const std::string& u) { opened = u; }; });
    auto h = host(root);
    auto* label = labelWithText(*h->view(), "Open");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textColor(), Color::rgba(1, 0, 0));
    window->tap({200, 300});
    EXPECT_EQ(opened, "https://example.org/page");
}

TEST_F(DeclarativeTest, ScrollViewStartsAtTheMarginsSnapsThroughItsBehaviourAndTracksThePosition) {
    auto position = std::make_shared<State<std::optional<int>>>(0);
    std::vector<View> items;
    for (int i = 0; i < 6; ++i) items.push_back(ColorView(Color::white(0.2 * i)).frame(100, 100).id(i));
    auto root = ScrollView(Axis::horizontal, HStack(items, kit::declarative::VerticalAlignment::center, 0), false)
                    .scrollTargetBehavior(std::make_shared<HundredsBehavior>())
                    .contentMargins(Edge::horizontal, {0, 150, 0, 150})
                    .scrollPosition(position->binding());
    auto h = host(root);
    auto scrolls = viewsOf<kit::ScrollView>(*h->view());
    ASSERT_EQ(scrolls.size(), 1u);
    auto* scroll = scrolls[0];
    EXPECT_EQ(scroll->frame().size, Size(400, 100));
    EXPECT_EQ(scroll->contentSize(), Size(600, 100));
    EXPECT_EQ(scroll->contentOffset().x, -150);  // origin 0: the first item in the middle

    // A slow drag of 120 points to the left (plus a little deceleration) comes to rest on a
    // multiple of 100 (origin 100,
    // offset -50), and the bound position follows the item in the middle.
    window->drag({300, 300}, {180, 300}, 24, 2.4);
    advance(3);
    idle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, -50);
    EXPECT_EQ(position->get(), 1);
    // The re-evaluation that followed kept the same kit scroll view and its offset.
    EXPECT_EQ(viewsOf<kit::ScrollView>(*h->view())[0], scroll);
}

TEST_F(DeclarativeTest, DrawsThroughTheWindowRenderer) {
    auto h = host(ZStack({ColorView(Color::black()),
                          Shape::roundedRectangle(16).fill(Color::rgba(1, 0, 0)).frame(200, 100),
                          Shape::circle().fill(Color::rgba(0, 0, 1)).frame(20, 20)}));
    (void)h;
    auto bitmap = kit::renderWindow(*window, 1);
    auto px = [&](int x, int y) { return bitmap.pixel(x, y); };
    EXPECT_EQ(px(110, 260)[0], 255);  // inside the red rectangle, off the circle
    EXPECT_EQ(px(200, 300)[2], 255);  // the blue circle in the middle
    EXPECT_EQ(px(101, 251)[0], 0);    // the rounded corner leaves black
}
