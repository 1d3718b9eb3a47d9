#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewHeaderFooterView.h"

namespace kit {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewCellStyle { defaultStyle, value1, value2, subtitle };
enum class TableViewCellSelectionStyle { none, defaultStyle };
enum class TableViewCellAccessoryType { none, disclosureIndicator, checkmark };
enum class TableViewCellSeparatorStyle { none, singleLine };

// The table cell role: a content view holding an image view and one or two labels laid out by the
// style (value1: title left, detail right; subtitle: detail under the title), an optional
// accessory at the trailing end, and a grey highlight while selected.
class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // nullptr for the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::defaultStyle;
    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    // Where the line under the cell runs (its left and right insets count); unset, the table's
    // separatorInset applies.
    std::optional<EdgeInsets> separatorInset;
    // The hairline the table draws along the cell's bottom edge (hidden when the table draws
    // none there, as under the last row of a section).
    const std::shared_ptr<View>& separatorView() const { return separator_; }

    bool isSelected() const { return selected_; }
    // Deselecting animated fades the highlight out over fadeDuration on the run loop's clock (the
    // cell reads as unselected at once).
    void setSelected(bool selected, bool animated = false);
    static constexpr double fadeDuration = 0.25;
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, bool animated = false);

    // Called before a cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

    bool hasContents() const override { return (selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::none; }
    void drawContents(GraphicsContext& context) const override;

private:
    friend class TableView;
    // Shows the line in `color` inside `inset`, or hides it.
    void setSeparator(std::optional<Color> color, EdgeInsets inset);
    void layoutSeparator();
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::none;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> builtInAccessory_;
    bool selected_ = false;
    bool highlighted_ = false;
    std::shared_ptr<View> fadingHighlight_;
    std::shared_ptr<View> separator_;
    EdgeInsets separatorLineInset_;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& tableView) { return 1; }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView& tableView, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView& tableView, int section) { return std::nullopt; }
};

// Also the table's scroll-view delegate.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // Row height; a negative value means the table's rowHeight.
    virtual double heightForRowAt(TableView& tableView, IndexPath indexPath) { return -1; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView& tableView, int section) { return nullptr; }
    // Header height; a negative value means the table's sectionHeaderHeight (or the title's height).
    virtual double heightForHeaderInSection(TableView& tableView, int section) { return -1; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView& tableView, int section) { return nullptr; }
    // Footer height; a negative value means the title's height (sectionFooterHeight for a view).
    virtual double heightForFooterInSection(TableView& tableView, int section) { return -1; }
    // Before a header or footer enters the table (title views are TableViewHeaderFooterViews).
    virtual void willDisplayHeaderView(TableView& tableView, View& view, int section) {}
    virtual void willDisplayFooterView(TableView& tableView, View& view, int section) {}
    virtual void didSelectRowAt(TableView& tableView, IndexPath indexPath) {}
    virtual void didDeselectRowAt(TableView& tableView, IndexPath indexPath) {}
    virtual void willDisplayCell(TableView& tableView, TableViewCell& cell, IndexPath indexPath) {}
};

enum class TableViewStyle { plain, grouped, insetGrouped };

// The table view role: rows in sections, laid out top to bottom in a vertical scroll view; only
// the rows in view have cells, taken from the reuse pools. Each section is its header, its rows
// and its footer; titles become TableViewHeaderFooterViews. The inset-grouped style insets the
// rows by `groupInset` on both sides over one rounded background per section. A tap (touch up without scrolling)
// selects a row and tells the delegate. Data sources and delegates are held weakly.
class TableView : public ScrollView {
public:
    static std::shared_ptr<TableView> make(Rect frame = {}, TableViewStyle style = TableViewStyle::plain) {
        return std::make_shared<TableView>(frame, style);
    }
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::plain);

    TableViewStyle tableStyle() const { return style_; }
    std::weak_ptr<TableViewDataSource> dataSource;
    // Sets the table delegate and the scroll-view delegate together.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

    // The lines between the rows of a section (none under a section's last row): a hairline in
    // separatorColor (unset: the appearance's separator colour), inset by each cell's
    // separatorInset or else by the table's.
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::singleLine;
    std::optional<Color> separatorColor;
    EdgeInsets separatorInset{0, 16, 0, 0};
    // The colour the lines are drawn in.
    Color effectiveSeparatorColor() const;

    double rowHeight = 44;
    double sectionHeaderHeight = 28;
    // The height of a footer view whose delegate gives none.
    double sectionFooterHeight = 28;
    static constexpr double groupInset = 16;
    static constexpr double groupCornerRadius = 10;
    bool allowsSelection = true;

    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [](const std::string& id) {
            return std::make_shared<Cell>(TableViewCellStyle::defaultStyle, id);
        });
    }
    // A cell from the reuse pool or a new one from the registered factory; an unregistered
    // identifier is a programming error and stops the app.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    // A pooled cell, or nullptr (no factory involved).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);

    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    Rect rectForRow(IndexPath indexPath);
    std::optional<IndexPath> indexPathForRowAt(Point point);
    // The cell showing the row, when the row is in view.
    std::shared_ptr<TableViewCell> cellForRowAt(IndexPath indexPath);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // The section's header or footer view (a title's view or the delegate's), if it has one.
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);

    void selectRow(std::optional<IndexPath> indexPath, bool animated);
    void deselectRow(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    void layoutSubviews() override;
    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches) override;

private:
    void computeGeometry();
    void layoutCells();
    // The horizontal band rows occupy.
    double rowX() const;
    double rowWidth() const;
    struct Section {
        double headerY = 0, headerHeight = 0;
        std::vector<double> rowY, rowHeight;
        std::shared_ptr<View> header;
        double footerY = 0, footerHeight = 0;
        std::shared_ptr<View> footer;
        std::shared_ptr<View> background;  // inset-grouped rows lie on it
    };
    TableViewStyle style_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::vector<Section> sections_;
    bool dirty_ = true;
    double geometryWidth_ = -1;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
};

}  // namespace kit
