#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/ui/ScrollView.h"
#include "kit/ui/TableView.h"  // IndexPath

namespace kit {

class CollectionView;

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame;
    double alpha = 1;
    AffineTransform transform;
    bool isHidden = false;
    int zIndex = 0;
    bool operator==(const CollectionViewLayoutAttributes&) const = default;
};

// Where the items of a collection view go. Subclasses compute attributes in prepare() and answer
// the queries; the collection view calls prepare() before a layout pass whenever the layout has
// been invalidated (and once at the start).
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    CollectionView* collectionView() const { return collectionView_; }

    virtual void prepare() {}
    virtual Size collectionViewContentSize() const { return {}; }
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const { return {}; }
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAt(IndexPath indexPath) const {
        return std::nullopt;
    }
    // Asked on every bounds change (scrolling included); true makes the next pass prepare again.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const { return false; }
    // After the layout has been prepared again for a new size or layout: where to scroll.
    virtual Point targetContentOffsetForProposedContentOffset(Point proposed) { return proposed; }
    // Marks the layout for a new prepare() before the next layout pass.
    virtual void invalidateLayout();

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
};

// A grid of equal items in rows, wrapping left to right and top to bottom.
class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;

    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAt(IndexPath indexPath) const override;
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const override;

private:
    std::vector<CollectionViewLayoutAttributes> attributes_;
    Size contentSize_;
};

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(Rect frame = {});
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class CollectionView;
    std::shared_ptr<View> contentView_;
    std::string reuseIdentifier_;
    // The attributes last given to the cell: a layout pass applies only what has changed, so
    // what the data source set on the cell (its alpha, a hidden flag) stays until the layout
    // itself changes it.
    std::optional<CollectionViewLayoutAttributes> appliedAttributes_;
    bool selected_ = false;
    bool highlighted_ = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView& collectionView) { return 1; }
    virtual int numberOfItemsInSection(CollectionView& collectionView, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& collectionView, IndexPath indexPath) = 0;
};

// Also the collection's scroll-view delegate.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldSelectItemAt(CollectionView& collectionView, IndexPath indexPath) { return true; }
    // Asked before a tap deselects a selected item (multiple selection); false keeps it selected.
    virtual bool shouldDeselectItemAt(CollectionView& collectionView, IndexPath indexPath) { return true; }
    virtual void didSelectItemAt(CollectionView& collectionView, IndexPath indexPath) {}
    virtual void didDeselectItemAt(CollectionView& collectionView, IndexPath indexPath) {}
    virtual void willDisplayCell(CollectionView& collectionView, CollectionViewCell& cell, IndexPath indexPath) {}
    virtual void didEndDisplayingCell(CollectionView& collectionView, CollectionViewCell& cell, IndexPath indexPath) {}
};

enum class CollectionViewScrollPosition { none, top, centeredVertically, bottom };

// The collection view role: items placed by a layout object in a scroll view; only items in view
// have cells, taken from reuse pools. Taps select items (several with allowsMultipleSelection,
// where a tap on a selected item deselects it). Data source and delegate are held weakly.
class CollectionView : public ScrollView {
public:
    CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
    static std::shared_ptr<CollectionView> make(Rect frame, std::shared_ptr<CollectionViewLayout> layout) {
        return std::make_shared<CollectionView>(frame, std::move(layout));
    }
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    std::weak_ptr<CollectionViewDataSource> dataSource;
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return std::make_shared<Cell>(Rect{}); });
    }
    // A pooled cell or a new one; an unregistered identifier stops the app.
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    void reloadData();
    // One batch of item changes, animated together. `updates` changes the data source and says
    // how with the calls below: deletions, reloads and the sources of moves name items as they
    // were before the batch, insertions and the destinations of moves as they are after it. A
    // call made outside a batch is a batch of its own; a batch inside `updates` joins the outer
    // one. After `updates` the batch is checked against the data source, and one that does not
    // add up (in a section, the items after ≠ the items before − deletions + insertions ∓ moves;
    // an index outside its list; an item named twice, or both deleted and reloaded or moved)
    // stops the app with a message naming the counts, before anything has changed. Then every
    // item keeps its cell, its selection and its place in the batch's order; deleted items lose
    // both; reloaded items get a new cell from the data source and stay selected. Cells slide to
    // their new places while deleted and reloaded ones fade out and new ones fade in
    // (updateAnimationDuration seconds; at once inside View::performWithoutAnimation).
    // `completion(finished)` runs when that animation has stopped, false when a later change cut
    // it short. A batch may start while an earlier one still animates: it starts from what is on
    // screen then.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    void insertItems(const std::vector<IndexPath>& indexPaths);
    void deleteItems(const std::vector<IndexPath>& indexPaths);
    void reloadItems(const std::vector<IndexPath>& indexPaths);
    void moveItem(IndexPath indexPath, IndexPath newIndexPath);
    static constexpr double updateAnimationDuration = 0.3;

    int numberOfSections();
    int numberOfItemsInSection(int section);
    std::shared_ptr<CollectionViewCell> cellForItemAt(IndexPath indexPath) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    // The items in view at the current content offset, in index order.
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::optional<IndexPath> indexPathForItemAt(Point point);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAt(IndexPath indexPath);
    // Scrolls so that the item sits at the position within the part of the view clear of the
    // adjusted content insets, kept within the scrollable range.
    void scrollToItem(IndexPath indexPath, CollectionViewScrollPosition position, bool animated);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    // Selects an item in code (no delegate calls); without multiple selection the others are
    // deselected first. An item the data source does not hold is not selected.
    void selectItem(std::optional<IndexPath> indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItem(IndexPath indexPath, bool animated);
    // The selected items in index order (empty when none is).
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    void layoutSubviews() override;
    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches) override;

protected:
    void boundsWillChange(const Rect& newBounds) override;

private:
    friend class CollectionViewLayout;
    // The calls of the batch being recorded.
    struct Updates {
        std::vector<IndexPath> deletions, insertions, reloads;
        std::vector<std::pair<IndexPath, IndexPath>> moves;
    };
    // How the running batch animation starts the cells it places (CollectionViewUpdates.cpp).
    struct UpdateAnimation {
        std::set<IndexPath> fadingIn;          // new and reloaded items: from transparent
        std::map<IndexPath, Rect> startFrames;  // items that come into view: from their old place
    };
    void prepareIfNeeded();
    void recycleAll();
    void recycle(const std::shared_ptr<CollectionViewCell>& cell, IndexPath indexPath);
    // Off the screen and into the pool, its animations stopped.
    void retire(const std::shared_ptr<CollectionViewCell>& cell);
    // Places the cells of the items in view (taking new ones from the data source), giving each
    // the attributes that changed; with an animation, as the batch's animated pass.
    void placeCells(const UpdateAnimation* animation);
    void applyAttributes(CollectionViewCell& cell, const CollectionViewLayoutAttributes& attributes);
    // The item counts the view shows: what the data source gave at the last reload or layout,
    // or after the last batch.
    std::vector<int> recordedItemCounts();
    void checkUpdates(const Updates& updates, const std::vector<int>& before, const std::vector<int>& after) const;
    void applyUpdates(const Updates& updates, const std::vector<int>& before, const std::vector<int>& after,
                      std::function<void(bool)> completion);
    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
    bool layoutDirty_ = true;
    bool preparedSinceLayout_ = false;
    bool sizeChangePending_ = false;
    std::optional<Updates> batch_;
    std::vector<std::function<void(bool)>> batchCompletions_;
    std::optional<std::vector<int>> itemCounts_;
    // Cells of deleted and reloaded items, and cells sliding out of view, while they animate.
    std::vector<std::shared_ptr<CollectionViewCell>> disappearing_;
};

}  // namespace kit
