// Menus: headers and the way back from a submenu, check marks as drawn, and controls whose menu
// is replaced between taps.
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/Button.h"
#include "kit/ui/Menu.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Options > Filter (All items | Favourites, Screenshots) and Layout (3 cells), the first ticked.
std::shared_ptr<Menu> optionsMenu(std::vector<std::string>& chosen, const std::string& ticked) {
    auto record = [&chosen](MenuAction& a) { chosen.push_back(a.title); };
    auto action = [&](const std::string& title) {
        auto a = MenuAction::make(title, nullptr, record);
        a->state = title == ticked ? MenuElementState::on : MenuElementState::off;
        return a;
    };
    auto filter = Menu::make("Filter", Image::systemNamed("line.3.horizontal.decrease.circle"), false,
                             {Menu::make("", nullptr, true, {action("All items")}),
                              Menu::make("", nullptr, true, {action("Favourites"), action("Screenshots")})});
    auto layout = Menu::make("Layout", nullptr, false, {MenuAction::make("3 cells", Image::systemNamed("square.grid.2x2"), record)});
    return Menu::make("Options", nullptr, false, {filter, layout});
}
}  // namespace

class MenuTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
    }
    MenuView* open() { return MenuView::openIn(*window); }
    void tapView(const std::shared_ptr<View>& v) {
        ASSERT_TRUE(v);
        window->layoutIfNeeded();
        Rect r = v->convertRectTo(v->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
        advance(1);
    }
    void tapRow(const std::string& title) {
        ASSERT_TRUE(open()) << title;
        tapView(open()->rowForTitle(title));
    }
    // Brightest pixel of a window area (points, rendered at scale 1).
    int brightest(Rect area) {
        Bitmap b = renderWindow(*window, 1);
        int best = 0;
        for (int y = int(area.minY()); y < int(area.maxY()); ++y)
            for (int x = int(area.minX()); x < int(area.maxX()); ++x) best = std::max(best, int(b.pixel(x, y)[1]));
        return best;
    }
    std::shared_ptr<Window> window;
};

TEST_F(MenuTest, SubmenusHaveAHeaderThatLeadsBackAndLookupsFindNestedElements) {
    std::vector<std::string> chosen;
    auto menu = optionsMenu(chosen, "All items");
    auto section2 = std::dynamic_pointer_cast<Menu>(menu->submenuTitled("Filter")->children[1]);
    EXPECT_EQ(menu->actionTitled("Screenshots"), section2->children[1]) << "found through the inline group";
    EXPECT_EQ(menu->actionTitled("Nothing"), nullptr);
    EXPECT_EQ(menu->submenuTitled("Layout")->title, "Layout");

    MenuView::open(*window, menu, Rect(300, 700, 52, 52));
    ASSERT_TRUE(open());
    ASSERT_TRUE(open()->header());
    EXPECT_FALSE(open()->goBack()) << "the root menu has nowhere to go back to";
    tapRow("Filter");
    ASSERT_TRUE(open());
    EXPECT_EQ(open()->shownMenu()->title, "Filter");
    ASSERT_TRUE(open()->header());
    tapView(open()->header());  // back to Options
    ASSERT_TRUE(open());
    EXPECT_EQ(open()->shownMenu(), menu);
    EXPECT_TRUE(open()->rowForTitle("Layout"));
    tapRow("Layout");
    tapRow("3 cells");
    EXPECT_EQ(chosen, std::vector<std::string>{"3 cells"});
    EXPECT_FALSE(open());

    // A menu without a title has no header: its first row is at the panel's top.
    MenuView::open(*window, Menu::make("", nullptr, false, {MenuAction::make("Only")}), Rect(20, 100, 52, 52));
    ASSERT_TRUE(open());
    EXPECT_FALSE(open()->header());
}

TEST_F(MenuTest, CheckMarksAreDrawnOnlyOnTickedActions) {
    std::vector<std::string> chosen;
    for (std::string ticked : {"All items", "Favourites"}) {
        SCOPED_TRACE(ticked);
        auto menu = optionsMenu(chosen, ticked);
        MenuView::open(*window, menu->submenuTitled("Filter"), Rect(300, 100, 52, 52));
        window->layoutIfNeeded();
        for (std::string title : {"All items", "Favourites", "Screenshots"}) {
            auto row = open()->rowForTitle(title);
            ASSERT_TRUE(row);
            Rect r = row->convertRectTo(row->bounds(), nullptr);
            // The check mark sits left of the title; the rest of that strip is the dark panel.
            int light = brightest(Rect(r.minX() + 8, r.minY() + 8, 24, r.height() - 16));
            if (title == ticked) EXPECT_GT(light, 200) << title;
            else EXPECT_LT(light, 90) << title;
        }
        open()->close();
    }
}

TEST_F(MenuTest, AReplacedMenuIsTheOneTheNextTapOpens) {
    std::vector<std::string> chosen;
    auto button = Button::make();
    button->setFrame(Rect(20, 700, 52, 52));
    button->menu = optionsMenu(chosen, "All items");
    button->showsMenuAsPrimaryAction = true;
    window->addSubview(button);
    // The choice replaces the button's menu, as a menu owner rebuilding its check marks does.
    button->menu->actionTitled("Favourites")->handler = [&](MenuAction& a) {
        chosen.push_back(a.title);
        button->menu = optionsMenu(chosen, "Favourites");
    };
    window->tap({46, 726});
    advance(1);
    tapRow("Filter");
    tapRow("Favourites");
    EXPECT_EQ(chosen, std::vector<std::string>{"Favourites"});
    window->tap({46, 726});
    advance(1);
    ASSERT_TRUE(open());
    EXPECT_EQ(open()->shownMenu(), button->menu);
    EXPECT_EQ(button->menu->actionTitled("Favourites")->state, MenuElementState::on);
    open()->close();

    // A bar item's view opens the item's menu as it is at the tap, not as it was when the view was made.
    auto item = BarButtonItem::withImage(Image::systemNamed("line.3.horizontal.decrease"));
    item->menu = optionsMenu(chosen, "All items");
    auto view = item->makeView(44);
    view->setFrame(Rect(20, 780, 44, 44));
    window->addSubview(view);
    auto replacement = optionsMenu(chosen, "Screenshots");
    item->menu = replacement;
    window->tap({42, 802});
    advance(1);
    ASSERT_TRUE(open());
    EXPECT_EQ(open()->shownMenu(), replacement);
}
