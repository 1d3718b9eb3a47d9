/*
 * Computes the bottom-up grid once per prepare into `cache`, which every attribute query then
 * reads. invalidateLayout marks the cache dirty and empties it, and prepare rebuilds it only when
 * it is dirty or ignoreCache is set; a bounds change invalidates only when the width changes. For
 * a rotation, prepareForRotation must run first to record an anchor item; the next
 * targetContentOffsetForProposedContentOffset consumes that anchor once and returns an offset that
 * brings the anchor's row to the vertical middle.
 */
#include "Velmora/Gallery/InvertedCollectionViewLayout.h"

#include <cmath>
#include <limits>

#include "Velmora/Gallery/NumberText.h"
#include "kit/foundation/Console.h"

namespace velmora {

void InvertedCollectionViewLayout::prepare() {
    kit::print("prepare called ");
    // While the cache is valid, changes to nCellsPerRow or the paddings take effect only after an
    // invalidation or with ignoreCache set.
    if (!ignoreCache && !isCacheDirty) return;
    kit::CollectionView* cv = collectionView();
    if (!cv) return;
    int n = cv->numberOfItemsInSection(0);
    // With no items the cache stays empty and the dirty flag stays set, so the next prepare tries
    // again.
    if (n < 1) return;
    const int k = std::max(1, nCellsPerRow);
    const double h = horizontalPadding, v = verticalPadding;
    // A width of 392 with 3 columns and 1-point padding gives s = (392 − 2) / 3 = 130.
    const double s = (cv->bounds().width() - h * (k - 1)) / k;
    cellHeight = s;
    const double rows = std::ceil(static_cast<double>(n) / k);
    // 10 items in 3 columns make 4 rows, so the height is 4·130 + 3·1 = 523.
    contentHeight = s * rows + v * std::max(rows - 1, 0.0);
    cache.clear();
    cache.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Columns count from the right: in 3 columns item 0 takes column 2, item 1 column 1 and
        // item 2 column 0.
        int column = (k - 1) - (i % k);
        int row = i / k;  // from the bottom
        kit::CollectionViewLayoutAttributes a;
        a.indexPath = kit::IndexPath{0, i};
        // Subtracting from contentHeight puts row 0 at the bottom; with the numbers above, item 9
        // (row 3) gets y = 523 − 393 − 130 = 0.
        a.frame = kit::Rect(column * (s + h), contentHeight - row * (s + v) - s, s, s);
        cache.push_back(a);
    }
    kit::print("prepare finished, new cell height is " + doubleText(s) + " and new content height is " +
               doubleText(contentHeight));
    isCacheDirty = false;
    ignoreCache = false;
}

kit::Size InvertedCollectionViewLayout::collectionViewContentSize() const {
    kit::CollectionView* cv = collectionView();
    if (!cv) return {0, contentHeight};
    kit::EdgeInsets inset = cv->contentInset();
    return {cv->bounds().width() - inset.left - inset.right, contentHeight};
}

std::vector<kit::CollectionViewLayoutAttributes> InvertedCollectionViewLayout::layoutAttributesForElementsInRect(
    const kit::Rect& rect) const {
    std::vector<kit::CollectionViewLayoutAttributes> out;
    // Each query scans every cached item.
    for (const auto& a : cache)
        if (a.frame.intersects(rect)) out.push_back(a);
    return out;
}

std::optional<kit::CollectionViewLayoutAttributes> InvertedCollectionViewLayout::layoutAttributesForItemAt(
    kit::IndexPath indexPath) const {
    // Callers ask only for items the cache holds; anything else has no attributes.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= cache.size()) return std::nullopt;
    return cache[static_cast<size_t>(indexPath.row)];
}

bool InvertedCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const kit::Rect& newBounds) const {
    kit::CollectionView* cv = collectionView();
    // A change in height or origin alone keeps the cache; without a collection view the layout
    // asks to be invalidated.
    return !cv || newBounds.width() != cv->bounds().width();
}

void InvertedCollectionViewLayout::invalidateLayout() {
    kit::print("invalidating the layout!");
    isCacheDirty = true;
    // Emptying the cache as well as flagging it means that queries made before the next prepare
    // return no attributes.
    cache.clear();
    contentHeight = 0;
    kit::CollectionViewLayout::invalidateLayout();
}

void InvertedCollectionViewLayout::prepareForRotation() {
    kit::CollectionView* cv = collectionView();
    if (!cv || !(cv->bounds().width() > 0)) return;
    kit::Rect visible(cv->contentOffset(), cv->bounds().size);
    double middle = visible.midY();
    std::optional<kit::IndexPath> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& a : layoutAttributesForElementsInRect(visible)) {
        double d = std::fabs(a.frame.midY() - middle);
        if (d < best) {  // strictly nearer: the earlier item wins a tie
            best = d;
            nearest = a.indexPath;
        }
    }
    // Nothing visible leaves the anchor empty, and the later offset call then returns the proposed
    // offset unchanged.
    rotationAnchor = nearest;
    if (nearest) kit::print("prepare for rotation found cented index path at Optional(" + std::to_string(nearest->row) + ")");
}

kit::Point InvertedCollectionViewLayout::targetContentOffsetForProposedContentOffset(kit::Point proposed) {
    kit::CollectionView* cv = collectionView();
    if (!rotationAnchor || !cv) return proposed;
    int item = rotationAnchor->row;
    // The anchor is used once; later calls return the proposed offset.
    rotationAnchor.reset();
    const int k = std::max(1, nCellsPerRow);
    // d is the distance from the bottom to the top of the anchor's row, in cell heights without
    // padding: item 7 in 3 columns gives 130·3 = 390.
    double d = cellHeight * (std::floor(static_cast<double>(item) / k) + 1);
    kit::print("returning content offset here! " + doubleText(d));
    // The visible middle lands at contentHeight − d, the top edge of the anchor's row if padding
    // is ignored.
    return {proposed.x, contentHeight - cv->bounds().height() * 0.5 - d};
}

}  // namespace velmora
