/*
 * Implements the collection view. A layout object (a flow grid unless another is given) computes
 * attributes for every item in prepare(). The view calls prepare() lazily, only when layoutDirty_
 * is set, and records the item counts it then shows. On each layout pass placeCells matches the
 * attributes inside the bounds to cells, taking cells from the reuse pools or the data source and
 * retiring cells that have left the view. applyAttributes pushes only the attributes that changed.
 * Touches track one pressed item from began to ended and select or deselect it with delegate
 * calls; the layout points back at its view through a raw pointer that the view clears when it
 * lets go.
 */
#include "kit/ui/CollectionView.h"

#include <algorithm>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Touch.h"

namespace kit {

// --- Layouts ---

void CollectionViewLayout::invalidateLayout() {
    // Without a view this does nothing; the dirty flag lives on the view, and prepareIfNeeded
    // reads it before the next pass.
    if (collectionView_) {
        collectionView_->layoutDirty_ = true;
        collectionView_->setNeedsLayout();
    }
}

void CollectionViewFlowLayout::prepare() {
    attributes_.clear();
    CollectionView* cv = collectionView();
    if (!cv) {
        contentSize_ = {};
        return;
    }
    double width = cv->bounds().width();
    double usable = width - sectionInset.left - sectionInset.right;
    // The number of items that fit a row, at least 1 even when one item is wider than the row. For
    // example, a width of 320 with no insets, 50-wide items and spacing 10 gives (320+10)/60 =
    // 5.5, so 5 per row.
    int perRow = std::max(1, static_cast<int>((usable + minimumInteritemSpacing) / (itemSize.width + minimumInteritemSpacing)));
    // The leftover width is spread between the columns, so the gap can exceed
    // minimumInteritemSpacing: in the example, (320−250)/4 = 17.5. A single column gets no gap.
    double gap = perRow > 1 ? (usable - perRow * itemSize.width) / (perRow - 1) : 0;
    double y = 0;
    for (int s = 0; s < cv->numberOfSections(); ++s) {
        y += sectionInset.top;
        int n = cv->numberOfItemsInSection(s);
        for (int i = 0; i < n; ++i) {
            int row = i / perRow, col = i % perRow;
            CollectionViewLayoutAttributes a;
            a.indexPath = IndexPath{s, i};
            a.frame = Rect(sectionInset.left + col * (itemSize.width + gap), y + row * (itemSize.height + minimumLineSpacing),
                           itemSize.width, itemSize.height);
            attributes_.push_back(a);
        }
        // Rounds up: 7 items at 5 per row make 2 rows, 2×50+10 = 110 high plus the insets. An
        // empty section adds only its top and bottom insets.
        int rows = (n + perRow - 1) / perRow;
        y += rows * itemSize.height + std::max(0, rows - 1) * minimumLineSpacing + sectionInset.bottom;
    }
    // The content is exactly as wide as the view, so this layout scrolls only vertically.
    contentSize_ = Size{width, y};
}

// A linear scan over every item; the attributes are returned as copies.
std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (auto& a : attributes_)
        if (a.frame.intersects(rect)) out.push_back(a);
    return out;
}

// nullopt for an index path the last prepare() did not place.
std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAt(IndexPath ip) const {
    for (auto& a : attributes_)
        if (a.indexPath == ip) return a;
    return std::nullopt;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    // Scrolling and height-only changes keep the cached attributes; only a new width prepares
    // again.
    return !collectionView() || newBounds.width() != collectionView()->bounds().width();
}

// --- Cell ---

CollectionViewCell::CollectionViewCell(Rect frame) : View(frame), contentView_(View::make(Rect(Point{}, frame.size))) {
    // The content view starts at the cell's size; layoutSubviews keeps it matched to the bounds.
    addSubview(contentView_);
}

void CollectionViewCell::setSelected(bool selected) { selected_ = selected; }
void CollectionViewCell::setHighlighted(bool highlighted) { highlighted_ = highlighted; }

void CollectionViewCell::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(bounds());
}

// --- Collection view ---

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
    alwaysBounceVertical = true;
    // A null layout becomes a default flow layout.
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
    // The back pointer is cleared only if it still points here, since the layout may already
    // belong to another view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    layout_->collectionView_ = this;
    layoutDirty_ = true;
    // The cells made for the old layout go back to the pools, with didEndDisplayingCell for each.
    recycleAll();
    setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
    collectionDelegate_ = d;
    // The same object also becomes the scroll view's delegate.
    delegate = d;
}

// Registering an identifier again replaces its factory.
void CollectionView::registerCell(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, IndexPath indexPath) {
    std::shared_ptr<CollectionViewCell> cell;
    // operator[] creates an empty pool for an identifier seen for the first time.
    auto& pool = pool_[id];
    if (!pool.empty()) {
        cell = pool.back();
        pool.pop_back();
        cell->setUserInteractionEnabled(true);  // it may have left the screen fading out
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
    } else {
        auto it = factories_.find(id);
        if (it == factories_.end())
            fatal("could not dequeue a view of kind: UICollectionElementKindCell with identifier " + id +
                  " - must register a class for the identifier");
        cell = it->second();
        // Stamped so that retire returns the cell to the pool for this identifier.
        cell->reuseIdentifier_ = id;
    }
    // The cell comes with its place, so that what the data source sets on it afterwards (its
    // alpha, for instance) is not undone by the layout pass that shows it.
    cell->appliedAttributes_.reset();
    // Attributes are applied here only when the layout is prepared; while it is dirty they may be
    // stale, and placeCells applies them later.
    if (!layoutDirty_ && layout_)
        if (auto a = layout_->layoutAttributesForItemAt(indexPath)) applyAttributes(*cell, *a);
    return cell;
}

int CollectionView::numberOfSections() {
    auto ds = dataSource.lock();
    // No data source means no sections, and a negative count is treated as 0.
    return ds ? std::max(0, ds->numberOfSections(*this)) : 0;
}

int CollectionView::numberOfItemsInSection(int section) {
    auto ds = dataSource.lock();
    // Section bounds are checked against the data source each time, so it is asked for its section
    // count as well.
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max(0, ds->numberOfItemsInSection(*this, section));
}

void CollectionView::retire(const std::shared_ptr<CollectionViewCell>& cell) {
    // A pooled cell must not go on moving or fading for the item it showed last.
    cell->layer()->removeAllAnimations();
    cell->removeFromSuperview();
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::recycle(const std::shared_ptr<CollectionViewCell>& cell, IndexPath indexPath) {
    retire(cell);
    // The delegate hears about the cell only after it is off screen and in the pool.
    if (auto d = collectionDelegate_.lock()) d->didEndDisplayingCell(*this, *cell, indexPath);
}

void CollectionView::recycleAll() {
    // The map is moved out first, so delegate callbacks made while recycling already see no
    // visible cells.
    auto visible = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : visible) recycle(cell, ip);
    auto leaving = std::move(disappearing_);
    disappearing_.clear();
    // Disappearing cells were reported with didEndDisplayingCell when they started leaving, so
    // they are pooled without a second call.
    for (auto& cell : leaving) retire(cell);
}

void CollectionView::reloadData() {
    recycleAll();
    selected_.clear();
    // Dropping the counts makes recordedItemCounts ask the data source again.
    itemCounts_.reset();
    if (layout_) layout_->invalidateLayout();
    layoutDirty_ = true;
    setNeedsLayout();
}

void CollectionView::boundsWillChange(const Rect& newBounds) {
    ScrollView::boundsWillChange(newBounds);
    // The layout hears of the invalidation it asked for, so that it drops what it has cached.
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(newBounds)) layout_->invalidateLayout();
    // Only a change of size counts here; a scroll moves the origin and keeps the size.
    if (newBounds.size != bounds().size) sizeChangePending_ = true;
}

void CollectionView::prepareIfNeeded() {
    if (!layoutDirty_ || !layout_) return;
    // Cleared before prepare(), so a view query made from inside prepare() does not prepare again.
    layoutDirty_ = false;
    // Tells the next layoutSubviews that a prepare happened, even if a query made it happen first.
    preparedSinceLayout_ = true;
    layout_->prepare();
    setContentSize(layout_->collectionViewContentSize());
    // What the layout has just placed is what the view shows from now on.
    std::vector<int> counts;
    for (int s = 0, n = numberOfSections(); s < n; ++s) counts.push_back(numberOfItemsInSection(s));
    itemCounts_ = std::move(counts);
}

std::vector<int> CollectionView::recordedItemCounts() {
    if (!itemCounts_) {
        std::vector<int> counts;
        for (int s = 0, n = numberOfSections(); s < n; ++s) counts.push_back(numberOfItemsInSection(s));
        itemCounts_ = std::move(counts);
    }
    return *itemCounts_;
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!layout_) return;
    bool sizeChanged = sizeChangePending_;
    // Taken and cleared, so a size change affects only one pass.
    sizeChangePending_ = false;
    // Prepared here or since the last pass (a query in between may have prepared it first).
    prepareIfNeeded();
    bool prepared = preparedSinceLayout_;
    preparedSinceLayout_ = false;
    // Both conditions are needed: a rotation that changes the width qualifies, while a height-only
    // change with the flow layout does not, because the layout was not prepared again.
    if (prepared && sizeChanged) {
        // The layout's choice, kept within the range the new size can scroll, as a scroll view
        // settles its offset when its size or content changes.
        Point target = clamp(layout_->targetContentOffsetForProposedContentOffset(contentOffset()));
        if (target != contentOffset()) setContentOffset(target);
    }
    // nullptr means a plain pass: no slide or fade, and cells that leave the view are recycled at
    // once.
    placeCells(nullptr);
}

void CollectionView::applyAttributes(CollectionViewCell& cell, const CollectionViewLayoutAttributes& a) {
    const auto& was = cell.appliedAttributes_;
    // Equal attributes leave the cell untouched, so values the data source set on it survive.
    if (was == a) return;
    if (!was || was->frame != a.frame || was->transform != a.transform) {
        // The transform is reset first so that the frame is set under the identity transform, then
        // the new transform is applied on top.
        cell.setTransform({});
        cell.setFrame(a.frame);
        cell.setTransform(a.transform);
    }
    if (!was || was->alpha != a.alpha) cell.setAlpha(a.alpha);
    if (!was || was->isHidden != a.isHidden) cell.setHidden(a.isHidden);
    if (!was || was->zIndex != a.zIndex) cell.layer()->setZPosition(a.zIndex);
    cell.appliedAttributes_ = a;
}

void CollectionView::placeCells(const UpdateAnimation* animation) {
    Rect b = bounds();
    auto ds = dataSource.lock();
    auto d = collectionDelegate_.lock();
    auto attrs = layout_->layoutAttributesForElementsInRect(b);
    std::map<IndexPath, const CollectionViewLayoutAttributes*> wanted;
    // Points into attrs, which lives until the end of the method; if the layout repeats an index
    // path, the last entry wins.
    for (auto& a : attrs) wanted[a.indexPath] = &a;
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        IndexPath ip = it->first;
        it = visible_.erase(it);
        // In a batch a cell whose item has moved out of view slides there before it goes.
        auto a = animation ? layout_->layoutAttributesForItemAt(ip) : std::nullopt;
        if (!a) {
            // Outside a batch, or when the item no longer has attributes (it was deleted), the
            // cell goes straight to the pool.
            recycle(cell, ip);
            continue;
        }
        applyAttributes(*cell, *a);
        cell->setUserInteractionEnabled(false);  // touches go to the cells that stay
        // Kept out of the pool, and out of visible_, until the batch's animation is done with it.
        disappearing_.push_back(cell);
        if (d) d->didEndDisplayingCell(*this, *cell, ip);
    }
    for (auto& [ip, a] : wanted) {
        std::shared_ptr<CollectionViewCell> cell;
        std::optional<double> fadeTo;
        auto it = visible_.find(ip);
        if (it != visible_.end()) cell = it->second;
        else if (ds) {
            // A new cell starts where it is, as the data source made it; in a batch from its old
            // place or from transparent.
            View::performWithoutAnimation([&] {
                cell = ds->cellForItemAt(*this, ip);
                // A data source that returns no cell leaves the item without one.
                if (!cell) return;
                // Selection comes from selected_, not from whatever state the cell was last in.
                cell->setSelected(selected_.count(ip) > 0);
                if (!animation) return;
                if (auto from = animation->startFrames.find(ip); from != animation->startFrames.end()) {
                    auto start = *a;
                    start.frame = from->second;
                    applyAttributes(*cell, start);
                } else {
                    applyAttributes(*cell, *a);
                    fadeTo = cell->alpha();
                    cell->setAlpha(0);
                }
            });
            if (!cell) continue;
            visible_[ip] = cell;
            if (d) d->willDisplayCell(*this, *cell, ip);
        }
        if (!cell) continue;
        // For a cell that started from its old frame this applies the new frame, so it slides; for
        // a faded-in cell the attributes are already equal and nothing changes.
        applyAttributes(*cell, *a);
        if (fadeTo) cell->setAlpha(*fadeTo);
        // Added at index 0, below the view's other subviews, and only if the cell is not already
        // there.
        if (cell->superview() != this) insertSubview(cell, 0);
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAt(IndexPath ip) const {
    // Only cells currently on screen; no cell is created here.
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    // In index order, because visible_ is an ordered map.
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

// The items in view at the current offset, whether or not a layout pass has placed their cells
// yet (a scroll in code, a new layout): what the next pass shows.
std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    prepareIfNeeded();
    if (!layout_) return {};
    std::vector<IndexPath> out;
    for (auto& a : layout_->layoutAttributesForElementsInRect(bounds()))
        if (!a.isHidden && a.frame.intersects(bounds())) out.push_back(a.indexPath);
    std::sort(out.begin(), out.end());
    // Sorted and de-duplicated, since a layout may list an item twice or out of order.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(Point p) {
    prepareIfNeeded();
    if (!layout_) return std::nullopt;
    // The layout is queried with a 1×1 rect around the point; the first containing, visible
    // attribute in the layout's order wins.
    for (auto& a : layout_->layoutAttributesForElementsInRect(Rect(p.x - 0.5, p.y - 0.5, 1, 1)))
        if (a.frame.contains(p) && !a.isHidden) return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAt(IndexPath ip) {
    prepareIfNeeded();
    return layout_ ? layout_->layoutAttributesForItemAt(ip) : std::nullopt;
}

void CollectionView::scrollToItem(IndexPath ip, CollectionViewScrollPosition position, bool animated) {
    auto a = layoutAttributesForItemAt(ip);
    if (!a) return;
    // The item goes to the edge or the middle of the part of the view that the adjusted content
    // insets leave clear (not under the bars), the same ends a scroll by hand comes to.
    EdgeInsets e = adjustedContentInset();
    Rect b = bounds();
    // The clear band is the visible part of the view below the top inset and above the bottom
    // inset, never of negative height.
    Rect clear(b.minX(), b.minY() + e.top, b.width(), std::max(0.0, b.height() - e.top - e.bottom));
    Point offset = contentOffset();
    switch (position) {
        // With a bounds height of 600, insets of 100 at the top and 50 at the bottom, and an item
        // at y 1000 to 1050, the offset becomes 900, so the item sits just below the top inset.
        case CollectionViewScrollPosition::top: offset.y = a->frame.minY() - e.top; break;
        case CollectionViewScrollPosition::centeredVertically:
            // For the same item: 1025 − 100 − 450/2 = 700, so the item's middle lands 325 points
            // down, the centre of the clear band.
            offset.y = a->frame.midY() - e.top - clear.height() / 2;
            break;
        // For the same item: 1050 + 50 − 600 = 500, so the item's bottom lands 50 points above the
        // view's bottom.
        case CollectionViewScrollPosition::bottom: offset.y = a->frame.maxY() + e.bottom - b.height(); break;
        case CollectionViewScrollPosition::none:
            // The offset moves only if the item sticks out of the clear band, and then by the
            // least amount.
            if (a->frame.minY() < clear.minY()) offset.y = a->frame.minY() - e.top;
            else if (a->frame.maxY() > clear.maxY()) offset.y = a->frame.maxY() + e.bottom - b.height();
            break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Only y changes; x keeps the current offset.
    offset.y = std::clamp(offset.y, lo.y, hi.y);
    setContentOffset(offset, animated);
}

void CollectionView::selectItem(std::optional<IndexPath> ip, bool animated, CollectionViewScrollPosition position) {
    if (!allowsMultipleSelection) {
        for (auto& s : selected_)
            if (auto c = cellForItemAt(s)) c->setSelected(false);
        selected_.clear();
    }
    // This returns after the others have been cleared, so nullopt or a missing item deselects
    // everything when multiple selection is off. An unknown section has 0 items, so it fails this
    // check.
    if (!ip || ip->row < 0 || ip->row >= numberOfItemsInSection(ip->section)) return;
    selected_.insert(*ip);
    if (auto c = cellForItemAt(*ip)) c->setSelected(true);
    if (position != CollectionViewScrollPosition::none) scrollToItem(*ip, position, animated);
}

// The animated flag is ignored, and no delegate is called.
void CollectionView::deselectItem(IndexPath ip, bool) {
    selected_.erase(ip);
    if (auto c = cellForItemAt(ip)) c->setSelected(false);
}

void CollectionView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    // Any earlier press is forgotten, even if this touch selects nothing.
    pressed_.reset();
    if (!allowsSelection || touches.empty()) return;
    auto ip = indexPathForItemAt(touches.front()->locationIn(this));
    if (!ip) return;
    auto cell = cellForItemAt(*ip);
    View* touched = touches.front()->view();
    // The touch must land on the cell or one of its subviews; a view lying over the cell does not
    // count.
    if (!cell || !touched || !touched->isDescendantOf(cell.get())) return;
    pressed_ = ip;
    cell->setHighlighted(true);
}

void CollectionView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    auto pressed = pressed_;
    // Reset before the checks, so that every return leaves no press pending.
    pressed_.reset();
    if (!pressed || touches.empty()) return;
    if (auto c = cellForItemAt(*pressed)) c->setHighlighted(false);
    // Lifting the finger over another item, or over none, selects nothing.
    if (indexPathForItemAt(touches.front()->locationIn(this)) != pressed) return;
    // Holds the view alive while delegate callbacks may remove it.
    auto keep = shared_from_this();
    auto d = collectionDelegate_.lock();
    // With multiple selection, a tap on a selected item toggles it off unless the delegate
    // refuses.
    if (allowsMultipleSelection && selected_.count(*pressed)) {
        if (d && !d->shouldDeselectItemAt(*this, *pressed)) return;
        deselectItem(*pressed, false);
        if (d) d->didDeselectItemAt(*this, *pressed);
        return;
    }
    if (d && !d->shouldSelectItemAt(*this, *pressed)) return;
    if (!allowsMultipleSelection) {
        // Iterates over a copy, because deselectItem erases from selected_.
        for (auto s : std::set<IndexPath>(selected_))
            if (s != *pressed) {
                deselectItem(s, false);
                if (d) d->didDeselectItemAt(*this, s);
            }
    }
    selected_.insert(*pressed);
    if (auto c = cellForItemAt(*pressed)) c->setSelected(true);
    if (d) d->didSelectItemAt(*this, *pressed);
}

void CollectionView::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&) {
    // The highlight is cleared without any selection or delegate call.
    if (pressed_)
        if (auto c = cellForItemAt(*pressed_)) c->setHighlighted(false);
    pressed_.reset();
}

}  // namespace kit
