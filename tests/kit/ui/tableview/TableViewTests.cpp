// Table views as the app's screens use them: sections with header titles, rows of their own
// heights, selection that follows rows through reuse, and reloads that pick up new data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

using namespace kit;
using testing_support::AppEnvironment;

namespace {

struct Data : TableViewDataSource, TableViewDelegate {
    std::vector<int> rows = {2, 3};
    std::map<int, std::string> titles = {{0, "FIRST"}, {1, "SECOND"}};
    std::vector<IndexPath> selections;
    int numberOfSections(TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return rows[static_cast<size_t>(s)]; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("cell", ip);
        cell->textLabel()->setText(std::to_string(ip.section) + "." + std::to_string(ip.row));
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        auto it = titles.find(s);
        return it == titles.end() ? std::nullopt : std::optional(it->second);
    }
    // Rows of section 1 are taller, one row more for each row before it.
    double heightForRowAt(TableView&, IndexPath ip) override { return ip.section == 0 ? 40 : 60 + 10 * ip.row; }
    void didSelectRowAt(TableView&, IndexPath ip) override { selections.push_back(ip); }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::make();
        window->makeKeyAndVisible();
        table = TableView::make(Rect(0, 100, 390, 300));
        table->registerCell("cell", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::subtitle, id);
        });
        data = std::make_shared<Data>();
        table->dataSource = data;
        table->setDelegate(data);
        window->addSubview(table);
        settle();
    }
    void settle() {
        env.advance(1);
        window->layoutAndDisplayIfNeeded();
    }
    AppEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Data> data;
};

}  // namespace

TEST_F(TableViewTest, SectionsStackHeadersAndRowsOfTheirOwnHeights) {
    // Header 28, two rows of 40, header 28, rows of 60, 70, 80.
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->rectForRow({0, 0}), Rect(0, 28, 390, 40));
    EXPECT_EQ(table->rectForRow({0, 1}), Rect(0, 68, 390, 40));
    EXPECT_EQ(table->rectForRow({1, 0}), Rect(0, 136, 390, 60));
    EXPECT_EQ(table->rectForRow({1, 2}), Rect(0, 266, 390, 80));
    EXPECT_EQ(table->contentSize().height, 346);
    EXPECT_EQ(table->indexPathForRowAt({10, 140}), (IndexPath{1, 0}));
    EXPECT_EQ(table->indexPathForRowAt({10, 110}), std::nullopt) << "a header is no row";
    EXPECT_EQ(table->rectForRow({2, 0}), Rect()) << "no such section";

    // Each cell shows its own row and lies where its row is.
    auto cell = table->cellForRowAt({1, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "1.1");
    EXPECT_EQ(cell->frame(), table->rectForRow({1, 1}));
    EXPECT_EQ(cell->style(), TableViewCellStyle::subtitle);

    // A tap on the second section's first row selects exactly that row.
    window->tap({100, 100 + 150});
    EXPECT_EQ(data->selections, (std::vector<IndexPath>{{1, 0}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 0}));
    EXPECT_TRUE(table->cellForRowAt({1, 0})->isSelected());
}

TEST_F(TableViewTest, ReloadPicksUpNewCountsAndTitles) {
    data->rows = {1};
    data->titles.clear();
    table->reloadData();
    settle();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->visibleCells().size(), 1u);
    EXPECT_EQ(table->rectForRow({0, 0}), Rect(0, 0, 390, 40)) << "no title, no header in a plain table";
    EXPECT_EQ(table->contentSize().height, 40);
}

TEST_F(TableViewTest, SelectionFollowsTheRowNotTheReusedCell) {
    data->rows = {40};
    table->reloadData();
    settle();
    table->selectRow(IndexPath{0, 1}, false);
    EXPECT_TRUE(table->cellForRowAt({0, 1})->isSelected());

    // Scroll far enough that every cell is reused for other rows: none of them shows selection.
    table->setContentOffset({0, 1000});
    settle();
    EXPECT_FALSE(table->cellForRowAt({0, 1}));
    for (auto& c : table->visibleCells()) EXPECT_FALSE(c->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));

    // Back again, the row's new cell is selected; deselecting clears both.
    table->setContentOffset({0, 0});
    settle();
    ASSERT_TRUE(table->cellForRowAt({0, 1}));
    EXPECT_TRUE(table->cellForRowAt({0, 1})->isSelected());
    table->deselectRow({0, 1}, true);
    settle();
    EXPECT_FALSE(table->cellForRowAt({0, 1})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

namespace {
// An inset-grouped settings-like table: titled headers and footers, one section with a view as
// its footer, and the delegate restyling title views before they show.
struct Grouped : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> shown;
    int numberOfSections(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int s) override { return s == 0 ? 2 : 1; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& t, IndexPath ip) override {
        return t.dequeueReusableCell("cell", ip);
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        return s == 0 ? std::optional<std::string>("CAMERA SETTINGS") : std::nullopt;
    }
    std::optional<std::string> titleForFooterInSection(TableView&, int s) override {
        if (s == 0)
            return "Shows where the camera moves while it captures, so that you can hold it steady through the "
                   "whole exposure.";
        return std::nullopt;
    }
    std::shared_ptr<View> viewForFooterInSection(TableView&, int s) override {
        return s == 1 ? View::make() : nullptr;
    }
    double heightForFooterInSection(TableView&, int s) override { return s == 1 ? 40 : -1; }
    void willDisplayHeaderView(TableView&, View& v, int s) override { style(v, "header " + std::to_string(s)); }
    void willDisplayFooterView(TableView&, View& v, int s) override { style(v, "footer " + std::to_string(s)); }
    void style(View& v, const std::string& what) {
        auto* titled = dynamic_cast<TableViewHeaderFooterView*>(&v);
        shown.push_back(what + (titled ? " titled" : ""));
        if (titled) titled->textLabel()->setTextColor(Color::systemRed());
    }
};
}  // namespace

TEST(TableViewGrouped, InsetRowsTitledHeadersAndFootersAndSectionBackgrounds) {
    AppEnvironment env;
    auto window = Window::make();
    window->makeKeyAndVisible();
    auto table = TableView::make(Rect(0, 0, 390, 600), TableViewStyle::insetGrouped);
    table->registerCell("cell", [](const std::string& id) {
        return std::make_shared<TableViewCell>(TableViewCellStyle::value1, id);
    });
    auto data = std::make_shared<Grouped>();
    table->dataSource = data;
    table->setDelegate(data);
    window->addSubview(table);
    env.advance(1);
    window->layoutAndDisplayIfNeeded();

    auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(0));
    auto footer = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->footerViewForSection(0));
    ASSERT_TRUE(header && footer);
    EXPECT_EQ(header->textLabel()->text(), "CAMERA SETTINGS");
    EXPECT_EQ(footer->kind(), TableViewHeaderFooterView::Kind::footer);
    EXPECT_EQ(data->shown, (std::vector<std::string>{"header 0 titled", "footer 0 titled", "footer 1"}));
    EXPECT_EQ(header->textLabel()->textColor(), Color::systemRed()) << "restyled before it shows";

    // Rows are inset on both sides; the header sits right above them, the footer right below.
    Rect first = table->rectForRow({0, 0});
    EXPECT_EQ(first.minX(), 16);
    EXPECT_EQ(first.width(), 358);
    EXPECT_EQ(header->frame().maxY(), first.minY());
    EXPECT_EQ(header->frame().minX(), 16);
    Rect second = table->rectForRow({0, 1});
    EXPECT_EQ(footer->frame().minY(), second.maxY());
    // The long footer wraps onto more than one line and its view is as tall as its text needs.
    double line = footer->textLabel()->font().lineHeight();
    EXPECT_GT(footer->textLabel()->frame().height(), 1.5 * line);
    EXPECT_GE(footer->frame().height(), footer->textLabel()->frame().height());
    // Section 1: the untitled header's gap, one row, the 40-point footer view.
    Rect last = table->rectForRow({1, 0});
    EXPECT_EQ(last.minY(), footer->frame().maxY() + 18);
    EXPECT_EQ(table->footerViewForSection(1)->frame(), Rect(16, last.maxY(), 358, 40));
    EXPECT_EQ(table->contentSize().height, last.maxY() + 40);

    // A touch beside the inset rows is no row.
    EXPECT_EQ(table->indexPathForRowAt({8, first.midY()}), std::nullopt);
    EXPECT_EQ(table->indexPathForRowAt({20, first.midY()}), (IndexPath{0, 0}));

    // Both sections' rows lie on one rounded background each, under the cells.
    std::vector<Rect> backgrounds;
    for (auto& v : table->subviews())
        if (v->layer()->cornerRadius() == TableView::groupCornerRadius) backgrounds.push_back(v->frame());
    std::sort(backgrounds.begin(), backgrounds.end(), [](const Rect& a, const Rect& b) { return a.minY() < b.minY(); });
    EXPECT_EQ(backgrounds, (std::vector<Rect>{Rect(16, first.minY(), 358, 2 * first.height()),
                                              Rect(16, last.minY(), 358, last.height())}));
    auto cell = table->cellForRowAt({0, 0});
    auto& subs = table->subviews();
    auto indexOf = [&](const View* v) {
        return std::find_if(subs.begin(), subs.end(), [v](auto& s) { return s.get() == v; }) - subs.begin();
    };
    EXPECT_GT(indexOf(cell.get()), 1);

    // A section whose every cell brings its own background (a clear banner) shows that, not the box.
    table->cellForRowAt({1, 0})->setBackgroundColor(Color::clear());
    table->setNeedsLayout();
    window->layoutAndDisplayIfNeeded();
    std::vector<std::pair<double, bool>> shownBoxes;
    for (auto& v : table->subviews())
        if (v->layer()->cornerRadius() == TableView::groupCornerRadius) shownBoxes.emplace_back(v->frame().minY(), !v->isHidden());
    std::sort(shownBoxes.begin(), shownBoxes.end());
    EXPECT_EQ(shownBoxes, (std::vector<std::pair<double, bool>>{{first.minY(), true}, {last.minY(), false}}));
}

TEST_F(TableViewTest, AnimatedDeselectionFadesTheHighlightOnTheClock) {
    table->selectRow(IndexPath{0, 0}, false);
    auto cell = table->cellForRowAt({0, 0});
    ASSERT_TRUE(cell);
    size_t before = cell->subviews().size();
    table->deselectRow({0, 0}, true);
    EXPECT_FALSE(cell->isSelected()) << "unselected at once";
    ASSERT_EQ(cell->subviews().size(), before + 1);
    auto fade = cell->subviews().front();
    env.advance(TableViewCell::fadeDuration / 2);
    double alpha = fade->layer()->presentationLayer()->opacity();
    EXPECT_GT(alpha, 0.05);
    EXPECT_LT(alpha, 0.95);
    env.advance(TableViewCell::fadeDuration);
    EXPECT_EQ(cell->subviews().size(), before) << "the fading highlight is gone";

    // Without animation nothing lingers.
    table->selectRow(IndexPath{0, 0}, false);
    table->deselectRow({0, 0}, false);
    EXPECT_EQ(cell->subviews().size(), before);
}

namespace {
// The colour of one pixel of a rendering, as 0…255 components.
std::array<int, 4> pixelAt(const Bitmap& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}
}  // namespace

TEST_F(TableViewTest, SeparatorsRunBetweenTheRowsOfASectionWithinTheirInsets) {
    // Rendered at 3 pixels a point, on a white table so that the lines show as they are drawn.
    // Section 0 has rows at 28 and 68 (40 high), section 1 rows at 136, 196 and 266.
    table->setFrame(Rect(0, 100, 390, 400));
    table->setBackgroundColor(Color::whiteColor());
    table->separatorColor = Color::darkGrayColor();
    auto lineRow = [](double rowMaxY) { return static_cast<int>(rowMaxY * 3) - 1; };  // the row's last pixel row
    struct Case {
        const char* what;
        TableViewCellSeparatorStyle style;
        std::optional<EdgeInsets> cellInset;
        double left, right;  // where the line under row 0.0 should run, in points (none when left == right)
    };
    const Case cases[] = {
        {"the table's inset", TableViewCellSeparatorStyle::singleLine, std::nullopt, 16, 390},
        {"the cell's own inset", TableViewCellSeparatorStyle::singleLine, EdgeInsets{0, 60, 0, 30}, 60, 360},
        {"no lines", TableViewCellSeparatorStyle::none, std::nullopt, 0, 0},
    };
    const std::array<int, 4> dark{85, 85, 85, 255}, white{255, 255, 255, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table->separatorStyle = c.style;
        for (auto& cell : table->visibleCells()) cell->separatorInset = c.cellInset;
        table->setNeedsLayout();
        settle();
        Bitmap b = renderView(*table, 3);
        const int y = lineRow(68);  // under row 0.0, above row 0.1
        for (double x : {2.0, 15.0, 17.0, 59.0, 61.0, 200.0, 359.0, 361.0, 389.0}) {
            bool inside = x > c.left && x < c.right;
            EXPECT_EQ(pixelAt(b, int(x * 3), y), inside ? dark : white) << "x " << x;
            EXPECT_EQ(pixelAt(b, int(x * 3), y - 1), white) << "one pixel high, x " << x;
        }
        // The last row of each section has no line under it; the rows inside section 1 have.
        EXPECT_EQ(pixelAt(b, 200 * 3, lineRow(108)), white);
        EXPECT_EQ(pixelAt(b, 200 * 3, lineRow(346)), white);
        EXPECT_EQ(pixelAt(b, 200 * 3, lineRow(196)), c.style == TableViewCellSeparatorStyle::none ? white : dark);
    }

    // Unset, the colour is the appearance's translucent separator grey.
    table->separatorColor.reset();
    EXPECT_LT(table->effectiveSeparatorColor().alpha, 1);
    EXPECT_EQ(TableView::make()->separatorStyle, TableViewCellSeparatorStyle::singleLine) << "lines by default";
}
