// Table views as the app's screens use them: sections with header titles, rows of their own
// heights, selection that follows rows through reuse, and reloads that pick up new data.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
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
