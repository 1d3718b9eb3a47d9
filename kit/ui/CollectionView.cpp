#include "kit/ui/CollectionView.h"

#include <algorithm>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Touch.h"

namespace kit {

// --- Layouts ---

void CollectionViewLayout::invalidateLayout() {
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
    int perRow = std::max(1, static_cast<int>((usable + minimumInteritemSpacing) / (itemSize.width + minimumInteritemSpacing)));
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
        int rows = (n + perRow - 1) / perRow;
        y += rows * itemSize.height + std::max(0, rows - 1) * minimumLineSpacing + sectionInset.bottom;
    }
    contentSize_ = Size{width, y};
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (auto& a : attributes_)
        if (a.frame.intersects(rect)) out.push_back(a);
    return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAt(IndexPath ip) const {
    for (auto& a : attributes_)
        if (a.indexPath == ip) return a;
    return std::nullopt;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    return !collectionView() || newBounds.width() != collectionView()->bounds().width();
}

// --- Cell ---

CollectionViewCell::CollectionViewCell(Rect frame) : View(frame), contentView_(View::make(Rect(Point{}, frame.size))) {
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
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    layout_->collectionView_ = this;
    layoutDirty_ = true;
    recycleAll();
    setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
    collectionDelegate_ = d;
    delegate = d;
}

void CollectionView::registerCell(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, IndexPath) {
    auto& pool = pool_[id];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(id);
    if (it == factories_.end())
        fatal("could not dequeue a view of kind: UICollectionElementKindCell with identifier " + id +
              " - must register a class for the identifier");
    auto cell = it->second();
    cell->reuseIdentifier_ = id;
    return cell;
}

int CollectionView::numberOfSections() {
    auto ds = dataSource.lock();
    return ds ? std::max(0, ds->numberOfSections(*this)) : 0;
}

int CollectionView::numberOfItemsInSection(int section) {
    auto ds = dataSource.lock();
    if (!ds || section < 0 || section >= numberOfSections()) return 0;
    return std::max(0, ds->numberOfItemsInSection(*this, section));
}

void CollectionView::recycleAll() {
    auto d = collectionDelegate_.lock();
    for (auto& [ip, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
        if (d) d->didEndDisplayingCell(*this, *cell, ip);
    }
    visible_.clear();
}

void CollectionView::reloadData() {
    recycleAll();
    selected_.clear();
    if (layout_) layout_->invalidateLayout();
    layoutDirty_ = true;
    setNeedsLayout();
}

void CollectionView::insertItems(const std::vector<IndexPath>& ips) {
    if (!batching_) return performBatchUpdates([&] { insertItems(ips); });
    // Selected items after an insertion point move up by one.
    std::set<IndexPath> moved;
    for (auto ip : selected_) {
        for (auto& ins : ips)
            if (ins.section == ip.section && ins.row <= ip.row) ++ip.row;
        moved.insert(ip);
    }
    selected_ = std::move(moved);
}

void CollectionView::deleteItems(const std::vector<IndexPath>& ips) {
    if (!batching_) return performBatchUpdates([&] { deleteItems(ips); });
    std::set<IndexPath> moved;
    for (auto ip : selected_) {
        if (std::find(ips.begin(), ips.end(), ip) != ips.end()) continue;
        int shift = 0;
        for (auto& del : ips)
            if (del.section == ip.section && del.row < ip.row) ++shift;
        ip.row -= shift;
        moved.insert(ip);
    }
    selected_ = std::move(moved);
}

void CollectionView::reloadItems(const std::vector<IndexPath>& ips) {
    if (!batching_) return performBatchUpdates([&] { reloadItems(ips); });
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    bool outer = !batching_;
    batching_ = true;
    if (updates) updates();
    if (outer) batching_ = false;
    if (!outer) return;
    // Items that no longer exist cannot stay selected.
    for (auto it = selected_.begin(); it != selected_.end();) {
        if (it->section >= numberOfSections() || it->row >= numberOfItemsInSection(it->section)) it = selected_.erase(it);
        else ++it;
    }
    recycleAll();
    if (layout_) layout_->invalidateLayout();
    layoutDirty_ = true;
    setNeedsLayout();
    if (completion) RunLoop::main().perform([completion] { completion(true); });
}

void CollectionView::boundsWillChange(const Rect& newBounds) {
    ScrollView::boundsWillChange(newBounds);
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(newBounds)) {
        layoutDirty_ = true;
        setNeedsLayout();
    }
    if (newBounds.size != bounds().size) sizeChangePending_ = true;
}

void CollectionView::prepareIfNeeded() {
    if (!layoutDirty_ || !layout_) return;
    layoutDirty_ = false;
    layout_->prepare();
    setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!layout_) return;
    bool sizeChanged = sizeChangePending_;
    sizeChangePending_ = false;
    bool prepared = layoutDirty_;
    prepareIfNeeded();
    if (prepared && sizeChanged) {
        Point target = layout_->targetContentOffsetForProposedContentOffset(contentOffset());
        if (target != contentOffset()) setContentOffset(target);
    }
    Rect b = bounds();
    auto ds = dataSource.lock();
    auto d = collectionDelegate_.lock();
    auto attrs = layout_->layoutAttributesForElementsInRect(b);
    std::map<IndexPath, const CollectionViewLayoutAttributes*> wanted;
    for (auto& a : attrs) wanted[a.indexPath] = &a;
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        IndexPath ip = it->first;
        it = visible_.erase(it);
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
        if (d) d->didEndDisplayingCell(*this, *cell, ip);
    }
    for (auto& [ip, a] : wanted) {
        std::shared_ptr<CollectionViewCell> cell;
        auto it = visible_.find(ip);
        if (it != visible_.end()) cell = it->second;
        else if (ds) {
            cell = ds->cellForItemAt(*this, ip);
            if (!cell) continue;
            cell->setSelected(selected_.count(ip) > 0);
            visible_[ip] = cell;
            if (d) d->willDisplayCell(*this, *cell, ip);
        }
        if (!cell) continue;
        cell->setTransform({});
        cell->setFrame(a->frame);
        cell->setTransform(a->transform);
        cell->setAlpha(a->alpha);
        cell->setHidden(a->isHidden);
        cell->layer()->setZPosition(a->zIndex);
        if (cell->superview() != this) insertSubview(cell, 0);
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAt(IndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(Point p) {
    prepareIfNeeded();
    if (!layout_) return std::nullopt;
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
    Rect b = bounds();
    Point offset = contentOffset();
    switch (position) {
        case CollectionViewScrollPosition::top: offset.y = a->frame.minY(); break;
        case CollectionViewScrollPosition::centeredVertically: offset.y = a->frame.midY() - b.height() / 2; break;
        case CollectionViewScrollPosition::bottom: offset.y = a->frame.maxY() - b.height(); break;
        case CollectionViewScrollPosition::none:
            if (a->frame.minY() < b.minY()) offset.y = a->frame.minY();
            else if (a->frame.maxY() > b.maxY()) offset.y = a->frame.maxY() - b.height();
            break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    offset.y = std::clamp(offset.y, lo.y, hi.y);
    setContentOffset(offset, animated);
}

void CollectionView::selectItem(std::optional<IndexPath> ip, bool animated, CollectionViewScrollPosition position) {
    if (!allowsMultipleSelection) {
        for (auto& s : selected_)
            if (auto c = cellForItemAt(s)) c->setSelected(false);
        selected_.clear();
    }
    if (!ip) return;
    selected_.insert(*ip);
    if (auto c = cellForItemAt(*ip)) c->setSelected(true);
    if (position != CollectionViewScrollPosition::none) scrollToItem(*ip, position, animated);
}

void CollectionView::deselectItem(IndexPath ip, bool) {
    selected_.erase(ip);
    if (auto c = cellForItemAt(ip)) c->setSelected(false);
}

void CollectionView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    pressed_.reset();
    if (!allowsSelection || touches.empty()) return;
    auto ip = indexPathForItemAt(touches.front()->locationIn(this));
    if (!ip) return;
    auto cell = cellForItemAt(*ip);
    View* touched = touches.front()->view();
    if (!cell || !touched || !touched->isDescendantOf(cell.get())) return;
    pressed_ = ip;
    cell->setHighlighted(true);
}

void CollectionView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    auto pressed = pressed_;
    pressed_.reset();
    if (!pressed || touches.empty()) return;
    if (auto c = cellForItemAt(*pressed)) c->setHighlighted(false);
    if (indexPathForItemAt(touches.front()->locationIn(this)) != pressed) return;
    auto keep = shared_from_this();
    auto d = collectionDelegate_.lock();
    if (allowsMultipleSelection && selected_.count(*pressed)) {
        if (d && !d->shouldDeselectItemAt(*this, *pressed)) return;
        deselectItem(*pressed, false);
        if (d) d->didDeselectItemAt(*this, *pressed);
        return;
    }
    if (d && !d->shouldSelectItemAt(*this, *pressed)) return;
    if (!allowsMultipleSelection) {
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
    if (pressed_)
        if (auto c = cellForItemAt(*pressed_)) c->setHighlighted(false);
    pressed_.reset();
}

}  // namespace kit
