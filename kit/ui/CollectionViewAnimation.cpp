#include "kit/ui/CollectionViewAnimation.h"

#include <algorithm>
#include <map>

namespace kit {

void animateCollectionViewChange(CollectionView& cv, const std::function<void()>& change, const ItemBefore& itemBefore,
                                 double duration) {
    // Where the cells are on screen now: a change made while an earlier one still moves them
    // starts them from there, not from where that one will leave them.
    std::map<IndexPath, Rect> wereAt;
    for (const auto& ip : cv.indexPathsForVisibleItems())
        if (auto cell = cv.cellForItemAt(ip)) wereAt[ip] = cell->layer()->presentationLayer()->frame();
    View::performWithoutAnimation([&] {
        if (change) change();
        cv.layoutIfNeeded();
        // A list or layout that shrank can leave the view scrolled past its new end (or before its
        // start): it comes back within the content, as the items would otherwise be out of sight.
        Point lo = cv.minimumContentOffset(), hi = cv.maximumContentOffset(), at = cv.contentOffset();
        Point within{std::clamp(at.x, lo.x, std::max(lo.x, hi.x)), std::clamp(at.y, lo.y, std::max(lo.y, hi.y))};
        if (within != at) {
            cv.setContentOffset(within);
            cv.layoutIfNeeded();
        }
    });
    struct Move {
        std::shared_ptr<CollectionViewCell> cell;
        Rect to;
    };
    std::vector<Move> moves;
    std::vector<std::shared_ptr<CollectionViewCell>> appearing;
    for (const auto& ip : cv.indexPathsForVisibleItems()) {
        auto cell = cv.cellForItemAt(ip);
        if (!cell) continue;
        std::optional<IndexPath> before = itemBefore ? itemBefore(ip) : std::optional<IndexPath>(ip);
        auto was = before ? wereAt.find(*before) : wereAt.end();
        if (was != wereAt.end()) {
            if (was->second != cell->frame()) moves.push_back({cell, cell->frame()});
            View::performWithoutAnimation([&] { cell->setFrame(was->second); });
        } else {
            View::performWithoutAnimation([&] { cell->setAlpha(0); });
            appearing.push_back(cell);
        }
    }
    if (moves.empty() && appearing.empty()) return;
    View::animate(duration, [&] {
        for (auto& m : moves) m.cell->setFrame(m.to);
        for (auto& c : appearing) c->setAlpha(1);
    });
}

ItemBefore itemBeforeBatch(std::vector<IndexPath> deletions, std::vector<IndexPath> insertions) {
    std::sort(deletions.begin(), deletions.end());
    deletions.erase(std::unique(deletions.begin(), deletions.end()), deletions.end());
    std::sort(insertions.begin(), insertions.end());
    insertions.erase(std::unique(insertions.begin(), insertions.end()), insertions.end());
    return [deletions = std::move(deletions), insertions = std::move(insertions)](IndexPath after) -> std::optional<IndexPath> {
        if (std::binary_search(insertions.begin(), insertions.end(), after)) return std::nullopt;
        // Its rank among the items that stayed in its section ...
        auto sectionStart = std::lower_bound(insertions.begin(), insertions.end(), IndexPath{after.section, 0});
        int rank = after.row - static_cast<int>(std::lower_bound(sectionStart, insertions.end(), after) - sectionStart);
        // ... is its rank among the items of the section before that were not deleted.
        int row = rank;
        auto d = std::lower_bound(deletions.begin(), deletions.end(), IndexPath{after.section, 0});
        for (; d != deletions.end() && d->section == after.section && d->row <= row; ++d) ++row;
        return IndexPath{after.section, row};
    };
}

}  // namespace kit
