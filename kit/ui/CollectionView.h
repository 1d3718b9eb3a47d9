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
    // Runs `updates` (which change the data source and call insert/delete/reload), then brings
    // the items in line with the data source; `completion(true)` runs on the next loop turn.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    void insertItems(const std::vector<IndexPath>& indexPaths);
    void deleteItems(const std::vector<IndexPath>& indexPaths);
    void reloadItems(const std::vector<IndexPath>& indexPaths);

    int numberOfSections();
    int numberOfItemsInSection(int section);
    std::shared_ptr<CollectionViewCell> cellForItemAt(IndexPath indexPath) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForItemAt(Point point);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAt(IndexPath indexPath);
    void scrollToItem(IndexPath indexPath, CollectionViewScrollPosition position, bool animated);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    void selectItem(std::optional<IndexPath> indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItem(IndexPath indexPath, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    void layoutSubviews() override;
    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches) override;

protected:
    void boundsWillChange(const Rect& newBounds) override;

private:
    friend class CollectionViewLayout;
    void prepareIfNeeded();
    void recycleAll();
    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
    bool layoutDirty_ = true;
    bool batching_ = false;
    bool sizeChangePending_ = false;
    std::map<int, int> countsBefore_;
};

}  // namespace kit
