// Batch updates of a collection view: recording the calls, checking that they add up, carrying
// cells and selection across, and the animated layout pass.
#include <algorithm>
#include <string>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/CollectionView.h"

namespace kit {

namespace {

std::string itemText(IndexPath ip) { return "item " + std::to_string(ip.row) + " of section " + std::to_string(ip.section); }

[[noreturn]] void invalidBatch(const std::string& why) { fatal("Invalid batch update of a collection view: " + why); }

// Per section, a mark for every index of a list of `counts` items; an index outside the list or
// marked twice stops the app.
class Marks {
public:
    explicit Marks(const std::vector<int>& counts) : counts_(counts) {
        for (int n : counts) marks_.emplace_back(static_cast<size_t>(n), '\0');
    }
    // `role` names the call ("deleted", "inserted", …) and `list` the list the index is read in.
    void mark(IndexPath ip, char role, const std::string& roleText, const std::string& list) {
        if (ip.section < 0 || ip.section >= static_cast<int>(counts_.size()))
            invalidBatch("cannot use " + itemText(ip) + " (" + roleText + "): the collection has " +
                         std::to_string(counts_.size()) + " sections " + list);
        int n = counts_[static_cast<size_t>(ip.section)];
        if (ip.row < 0 || ip.row >= n)
            invalidBatch("cannot use " + itemText(ip) + " (" + roleText + "): section " + std::to_string(ip.section) +
                         " holds " + std::to_string(n) + " items " + list);
        char& m = marks_[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)];
        if (m) invalidBatch(itemText(ip) + " is " + describe(m) + " and " + roleText + " in the same batch");
        m = role;
    }
    char at(int section, int row) const { return marks_[static_cast<size_t>(section)][static_cast<size_t>(row)]; }

private:
    static std::string describe(char role) {
        switch (role) {
            case 'd': return "deleted";
            case 'r': return "reloaded";
            case 'm': return "moved away";
            case 'i': return "inserted";
            default: return "moved there";
        }
    }
    std::vector<int> counts_;
    std::vector<std::string> marks_;
};

}  // namespace

void CollectionView::insertItems(const std::vector<IndexPath>& ips) {
    if (!batch_) return performBatchUpdates([&] { insertItems(ips); });
    batch_->insertions.insert(batch_->insertions.end(), ips.begin(), ips.end());
}

void CollectionView::deleteItems(const std::vector<IndexPath>& ips) {
    if (!batch_) return performBatchUpdates([&] { deleteItems(ips); });
    batch_->deletions.insert(batch_->deletions.end(), ips.begin(), ips.end());
}

void CollectionView::reloadItems(const std::vector<IndexPath>& ips) {
    if (!batch_) return performBatchUpdates([&] { reloadItems(ips); });
    batch_->reloads.insert(batch_->reloads.end(), ips.begin(), ips.end());
}

void CollectionView::moveItem(IndexPath from, IndexPath to) {
    if (!batch_) return performBatchUpdates([&] { moveItem(from, to); });
    batch_->moves.emplace_back(from, to);
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    if (batch_) {  // inside another batch: part of it
        if (updates) updates();
        if (completion) batchCompletions_.push_back(std::move(completion));
        return;
    }
    auto keep = shared_from_this();
    // The counts the view shows now, before the data source changes.
    std::vector<int> before = recordedItemCounts();
    batch_.emplace();
    batchCompletions_.clear();
    if (completion) batchCompletions_.push_back(std::move(completion));
    struct Reset {
        CollectionView& view;
        ~Reset() { view.batch_.reset(); }
    } reset{*this};
    if (updates) updates();
    Updates recorded = std::move(*batch_);
    batch_.reset();
    std::vector<int> after;
    for (int s = 0, n = numberOfSections(); s < n; ++s) after.push_back(numberOfItemsInSection(s));
    checkUpdates(recorded, before, after);
    auto completions = std::move(batchCompletions_);
    batchCompletions_.clear();
    applyUpdates(recorded, before, after, [completions](bool finished) {
        for (auto& c : completions) c(finished);
    });
}

void CollectionView::checkUpdates(const Updates& u, const std::vector<int>& before, const std::vector<int>& after) const {
    if (before.size() != after.size())
        invalidBatch("the data source has " + std::to_string(after.size()) + " sections after the update but had " +
                     std::to_string(before.size()) + " before it (sections are not inserted or deleted in a batch)");
    const std::string inOld = "before the update", inNew = "after the update";
    Marks old(before), updated(after);
    for (auto ip : u.deletions) old.mark(ip, 'd', "deleted", inOld);
    for (auto ip : u.reloads) old.mark(ip, 'r', "reloaded", inOld);
    for (auto& [from, to] : u.moves) old.mark(from, 'm', "moved away", inOld);
    for (auto ip : u.insertions) updated.mark(ip, 'i', "inserted", inNew);
    for (auto& [from, to] : u.moves) updated.mark(to, 't', "moved there", inNew);
    for (size_t s = 0; s < before.size(); ++s) {
        int section = static_cast<int>(s);
        auto inSection = [section](IndexPath ip) { return ip.section == section; };
        long deleted = std::count_if(u.deletions.begin(), u.deletions.end(), inSection);
        long inserted = std::count_if(u.insertions.begin(), u.insertions.end(), inSection);
        long movedOut = 0, movedIn = 0;
        for (auto& [from, to] : u.moves) {
            if (from.section == section && to.section != section) ++movedOut;
            if (to.section == section && from.section != section) ++movedIn;
        }
        long expected = before[s] - deleted + inserted - movedOut + movedIn;
        if (after[s] != expected)
            invalidBatch("section " + std::to_string(section) + " holds " + std::to_string(after[s]) +
                         " items after the update, but the " + std::to_string(before[s]) + " items before it, " +
                         std::to_string(deleted) + " deleted and " + std::to_string(inserted) + " inserted (" +
                         std::to_string(movedIn) + " moved in, " + std::to_string(movedOut) + " moved out) make " +
                         std::to_string(expected));
    }
}

void CollectionView::applyUpdates(const Updates& u, const std::vector<int>& before, const std::vector<int>& after,
                                  std::function<void(bool)> completion) {
    // Where each item before the update is after it ({-1, -1}: deleted). Items that are neither
    // deleted nor moved fill, in their order, the places that are neither inserted nor the
    // destination of a move.
    std::vector<std::vector<IndexPath>> destination(before.size());
    std::vector<std::vector<char>> reloaded(before.size());
    for (size_t s = 0; s < before.size(); ++s) {
        std::vector<char> gone(static_cast<size_t>(before[s]), 0), taken(static_cast<size_t>(after[s]), 0);
        reloaded[s].assign(static_cast<size_t>(before[s]), 0);
        destination[s].assign(static_cast<size_t>(before[s]), IndexPath{-1, -1});
        for (auto ip : u.deletions)
            if (ip.section == static_cast<int>(s)) gone[static_cast<size_t>(ip.row)] = 1;
        for (auto ip : u.reloads)
            if (ip.section == static_cast<int>(s)) reloaded[s][static_cast<size_t>(ip.row)] = 1;
        for (auto& [from, to] : u.moves) {
            if (from.section == static_cast<int>(s)) gone[static_cast<size_t>(from.row)] = 1;
            if (to.section == static_cast<int>(s)) taken[static_cast<size_t>(to.row)] = 1;
        }
        for (auto ip : u.insertions)
            if (ip.section == static_cast<int>(s)) taken[static_cast<size_t>(ip.row)] = 1;
        size_t next = 0;
        for (size_t i = 0; i < gone.size(); ++i) {
            if (gone[i]) continue;
            while (taken[next]) ++next;
            destination[s][i] = IndexPath{static_cast<int>(s), static_cast<int>(next++)};
        }
    }
    for (auto& [from, to] : u.moves) destination[static_cast<size_t>(from.section)][static_cast<size_t>(from.row)] = to;
    auto moved = [&](IndexPath ip) {
        if (ip.section < 0 || ip.section >= static_cast<int>(destination.size())) return IndexPath{-1, -1};
        auto& d = destination[static_cast<size_t>(ip.section)];
        return ip.row >= 0 && ip.row < static_cast<int>(d.size()) ? d[static_cast<size_t>(ip.row)] : IndexPath{-1, -1};
    };
    auto isReloaded = [&](IndexPath ip) { return reloaded[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)] != 0; };

    // Selection follows its items; deleted items leave it.
    std::set<IndexPath> selected;
    for (auto ip : selected_)
        if (auto to = moved(ip); to.row >= 0) selected.insert(to);
    selected_ = std::move(selected);

    // Where items near the view were, for the ones that come into view.
    UpdateAnimation animation;
    std::map<IndexPath, Rect> oldFrames;
    if (layout_ && !layoutDirty_) {
        Rect b = bounds();
        for (auto& a : layout_->layoutAttributesForElementsInRect(b.insetBy(0, -b.height())))
            if (auto to = moved(a.indexPath); to.row >= 0 && !isReloaded(a.indexPath)) animation.startFrames[to] = a.frame;
    }

    // Cells carry over to their items' new places; cells of deleted and reloaded items leave.
    std::vector<std::shared_ptr<CollectionViewCell>> leaving;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible;
    auto d = collectionDelegate_.lock();
    for (auto& [ip, cell] : visible_) {
        auto to = moved(ip);
        if (to.row < 0 || isReloaded(ip)) {
            cell->setUserInteractionEnabled(false);  // touches go to the cells that stay
            leaving.push_back(cell);
            if (d) d->didEndDisplayingCell(*this, *cell, ip);
            continue;
        }
        cell->setSelected(selected_.count(to) > 0);
        visible[to] = cell;
    }
    visible_ = std::move(visible);
    itemCounts_ = after;

    if (layout_) layout_->invalidateLayout();
    layoutDirty_ = true;
    // Off screen (not in a window, or not yet given a size) nothing is animated: the next layout
    // pass places the cells.
    if (!window() || bounds().width() <= 0) {
        for (auto& cell : leaving) retire(cell);
        setNeedsLayout();
        if (completion) RunLoop::main().perform([completion] { completion(true); });
        return;
    }
    prepareIfNeeded();
    if (layout_) {
        // Content that shrank can leave the view scrolled past its new end: it comes back to
        // the end, as the items would otherwise be out of sight.
        Point target = clamp(layout_->targetContentOffsetForProposedContentOffset(contentOffset()));
        if (target != contentOffset()) setContentOffset(target);
    }

    for (auto& cell : leaving) disappearing_.push_back(cell);
    size_t firstLeaving = disappearing_.size() - leaving.size();
    // This batch's leaving cells (those sliding out of view included) go to the pool when the
    // animation stops, unless a reload has taken them already.
    auto mine = std::make_shared<std::vector<std::shared_ptr<CollectionViewCell>>>();
    std::weak_ptr<CollectionView> weak = std::static_pointer_cast<CollectionView>(shared_from_this());
    // Inside View::performWithoutAnimation nothing is recorded: the cells take their places at
    // once and the completion follows after the duration.
    View::animate(updateAnimationDuration, 0, AnimationOptions::allowUserInteraction, [&] {
        for (auto& cell : leaving) cell->setAlpha(0);
        if (layout_) placeCells(&animation);
        mine->assign(disappearing_.begin() + static_cast<std::ptrdiff_t>(firstLeaving), disappearing_.end());
    }, [weak, mine, completion](bool finished) {
        if (auto self = weak.lock())
            for (auto& cell : *mine) {
                auto it = std::find(self->disappearing_.begin(), self->disappearing_.end(), cell);
                if (it == self->disappearing_.end()) continue;
                self->disappearing_.erase(it);
                self->retire(cell);
            }
        if (completion) completion(finished);
    });
}

}  // namespace kit
