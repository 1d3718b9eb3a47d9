#pragma once
#include <optional>
#include <vector>

#include "kit/ui/CollectionView.h"

namespace velmora {

// The grid's layout: square cells, `nCellsPerRow` to a row, filled from the bottom right (item 0)
// leftwards and upwards, so the newest photograph sits at the bottom right and a last partial row
// is right-aligned at the top. Attributes are computed once per prepare and kept; only a width
// change or an explicit invalidation rebuilds them. Across a rotation it keeps the row of the
// item nearest the visible middle at the middle of the screen.
class InvertedCollectionViewLayout : public kit::CollectionViewLayout {
public:
    InvertedCollectionViewLayout() = default;

    int nCellsPerRow = 3;           // columns; at least 1
    double horizontalPadding = 1;   // gap between columns
    double verticalPadding = 1;     // gap between rows
    double cellHeight = 100;        // side of a cell, from the last full prepare
    bool ignoreCache = false;       // the next prepare recomputes even a valid cache
    std::optional<kit::IndexPath> rotationAnchor;
    std::vector<kit::CollectionViewLayoutAttributes> cache;
    bool isCacheDirty = true;
    double contentHeight = 0;

    // Records the item whose frame's vertical middle is nearest the visible middle.
    virtual void prepareForRotation();

    void prepare() override;
    kit::Size collectionViewContentSize() const override;
    std::vector<kit::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const kit::Rect& rect) const override;
    std::optional<kit::CollectionViewLayoutAttributes> layoutAttributesForItemAt(kit::IndexPath indexPath) const override;
    bool shouldInvalidateLayoutForBoundsChange(const kit::Rect& newBounds) const override;
    kit::Point targetContentOffsetForProposedContentOffset(kit::Point proposed) override;
    void invalidateLayout() override;
};

}  // namespace velmora
