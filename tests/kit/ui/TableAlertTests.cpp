/*
 * These tests drive a table view and two presented sheets. `Rows` acts as both data source and
 * delegate: it serves `count` rows of 50 points, counts the cells it builds and records taps.
 * `Cell` counts its `prepareForReuse` calls, which shows when a cell is reused. The fixture puts a
 * 300-point-high table at y = 100 in a key window, so a window point maps to row (y − 100 +
 * offset) / 50. Further tests check that a dequeue with an unregistered identifier stops the app,
 * that an alert runs its handler only after it has been dismissed, and that closing a share sheet
 * reports no activity.
 */
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// The style passed in is ignored and `value1` is always used, which the layout test checks through
// `style()`.
struct Cell : TableViewCell {
    Cell(TableViewCellStyle, const std::string& id) : TableViewCell(TableViewCellStyle::value1, id) {}
    int reuses = 0;
    void prepareForReuse() override { ++reuses; }
};

struct Rows : TableViewDataSource, TableViewDelegate {
    int count = 2;
    int built = 0;
    std::vector<IndexPath> selected;
    int numberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& t, IndexPath ip) override {
        ++built;
        auto c = t.dequeueReusableCell("cell", ip);
        c->textLabel()->setText("Row " + std::to_string(ip.row));
        return c;
    }
    double heightForRowAt(TableView&, IndexPath) override { return 50; }
    // Deselecting at once means `indexPathForSelectedRow` is empty after a tap, even though
    // `selected` has recorded it.
    void didSelectRowAt(TableView& t, IndexPath ip) override {
        selected.push_back(ip);
        t.deselectRow(ip, true);
    }
};
}  // namespace

class TableTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        table = TableView::make(Rect(0, 100, 390, 300));
        // The class must be registered before the table asks for cells; dequeuing an unregistered
        // identifier stops the app (see DequeueWithoutARegisteredClassStopsTheApp).
        table->registerClass<Cell>("cell");
        rows = std::make_shared<Rows>();
        table->dataSource = rows;
        table->setDelegate(rows);
        window->addSubview(table);
        idle();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows;
};

TEST_F(TableTest, RowsAreLaidOutAndTapsSelectThem) {
    EXPECT_EQ(table->visibleCells().size(), 2u);
    // Row 1 starts at 1 × 50 = 50 in the table's own coordinates.
    EXPECT_EQ(table->rectForRow({0, 1}), Rect(0, 50, 390, 50));
    auto cell = table->cellForRowAt({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Row 1");
    EXPECT_EQ(cell->style(), TableViewCellStyle::value1);
    // Window y 175 is table y 75, which falls in row 1 (50 to 100).
    window->tap({200, 100 + 75});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
    // Window y 350 is table y 250, past the two rows that end at 100, so the tap selects nothing.
    window->tap({200, 100 + 250});  // below the rows
    EXPECT_EQ(rows->selected.size(), 1u);
    // A drag is a scroll, not a tap.
    window->drag({200, 120}, {200, 200}, 5, 0.1);
    EXPECT_EQ(rows->selected.size(), 1u);
    advance(1);
    // A cell that takes no touches cannot be selected.
    table->cellForRowAt({0, 0})->setUserInteractionEnabled(false);
    // Window y 125 is table y 25, which is row 0, the cell that was just made to ignore touches.
    window->tap({200, 125});
    EXPECT_EQ(rows->selected.size(), 1u);
}

TEST_F(TableTest, OnlyRowsInViewHaveCellsAndCellsAreReused) {
    rows->count = 100;
    table->reloadData();
    idle();
    EXPECT_EQ(table->visibleCells().size(), 6u);  // 300 points of 50-point rows (plus the edge row)
    // The content height is 100 rows × 50 points = 5000.
    EXPECT_EQ(table->contentSize().height, 5000);
    int built = rows->built;
    // An offset of 1000 puts row 1000 / 50 = 20 at the top edge, so rows 0 to 19 are out of view
    // and lose their cells.
    table->setContentOffset({0, 1000});
    idle();
    ASSERT_TRUE(table->cellForRowAt({0, 20}));
    EXPECT_FALSE(table->cellForRowAt({0, 0}));
    EXPECT_LE(table->visibleCells().size(), 7u);
    int reused = 0;
    // The cast holds because `Cell` is the only class registered for the identifier that `Rows`
    // dequeues.
    for (auto& c : table->visibleCells()) reused += static_cast<Cell&>(*c).reuses;
    EXPECT_GT(reused, 0);
    EXPECT_GT(rows->built, built);
}

TEST_F(TableTest, DequeueWithoutARegisteredClassStopsTheApp) {
    // With the trap in place, the fatal stop is thrown as `FatalError` instead of ending the test
    // process. The overload without an index path only returns null.
    FatalTrap trap;
    EXPECT_THROW(table->dequeueReusableCell("unknown", IndexPath{}), FatalError);
    EXPECT_EQ(table->dequeueReusableCell("unknown"), nullptr);
}

TEST_F(TableTest, AlertDismissesBeforeRunningTheChosenHandler) {
    struct Root : ViewController {};
    auto root = std::make_shared<Root>();
    window->setRootViewController(root);
    idle();
    std::vector<std::string> log;
    auto alert = AlertController::make("Allow access", "Please", AlertControllerStyle::alert);
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::defaultStyle));
    // The handler records whether the alert still has a presenting controller at the moment it
    // runs, which shows if it ran before or after dismissal.
    alert->addAction(AlertAction::make("Settings", AlertActionStyle::cancel, [&](AlertAction& a) {
        log.push_back(a.title + (alert->presentingViewController() ? " while shown" : " after dismissal"));
    }));
    root->present(alert, true);
    advance(1);
    // Index 1 is "Settings", the second action added; its cancel style does not change its
    // position.
    auto settings = alert->buttonForAction(1);
    ASSERT_TRUE(settings);
    Rect r = settings->convertRectTo(settings->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    // The tap alone does not run the handler; it runs only after the dismissal has finished during
    // the advance.
    EXPECT_TRUE(log.empty());
    advance(1);
    EXPECT_EQ(log, std::vector<std::string>{"Settings after dismissal"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(TableTest, ShareSheetClosesAndReportsNoActivity) {
    SystemSheets::setInteractive(true);
    struct Root : ViewController {};
    auto root = std::make_shared<Root>();
    window->setRootViewController(root);
    idle();
    auto sheet = ActivityViewController::make({ActivityItem::ofImage(Image::systemNamed("photo"))});
    std::vector<bool> reports;
    // Closing the sheet must report no activity type and a completed flag of false.
    sheet->completionWithItemsHandler = [&](std::optional<std::string> type, bool completed) {
        EXPECT_FALSE(type.has_value());
        reports.push_back(completed);
    };
    root->present(sheet, true);
    advance(1);
    auto close = sheet->closeButton();
    Rect r = close->convertRectTo(close->bounds(), nullptr);
    window->tap({r.midX(), r.midY()});
    advance(1);
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    SystemSheets::setInteractive(false);

    // A symbol configuration with point size 30 gives a 36 × 36 image, and tinting that image
    // keeps its size.
    auto big = Image::systemNamed("heart.fill", SymbolConfiguration{30, FontWeight::medium});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), (Size{36, 36}));
    EXPECT_EQ(big->withTintColor(Color::systemRed())->size(), (Size{36, 36}));
}
