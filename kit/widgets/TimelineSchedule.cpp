/*
 * Keeps one widget's timeline and answers two questions from it: which entry is on screen at a
 * moment, and when to ask the provider again. setTimeline sorts and stores the timeline with its
 * request time; currentIndex and currentEntry read the entries, and reloadDate and reloadDue read
 * the policy and that request time.
 */
#include "kit/widgets/TimelineSchedule.h"

#include <algorithm>

namespace kit {

void TimelineSchedule::setTimeline(AnyTimeline timeline, Date requested) {
    // A stable sort keeps entries that share a date in the provider's order; the scan in
    // currentIndex then picks the last of them.
    std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                     [](const AnyTimelineEntry& a, const AnyTimelineEntry& b) { return a.date < b.date; });
    timeline_ = std::move(timeline);
    requested_ = requested;
    hasTimeline_ = true;
}

std::optional<size_t> TimelineSchedule::currentIndex(Date now) const {
    if (timeline_.entries.empty()) return std::nullopt;
    // With entries dated 10, 20 and 30: at 25 the index is 1; at 5 none has come, so the index
    // stays 0, the first entry.
    size_t index = 0;
    for (size_t i = 0; i < timeline_.entries.size(); ++i)
        if (timeline_.entries[i].date <= now) index = i;
    return index;
}

const AnyTimelineEntry* TimelineSchedule::currentEntry(Date now) const {
    auto i = currentIndex(now);
    return i ? &timeline_.entries[*i] : nullptr;
}

std::optional<Date> TimelineSchedule::reloadDate() const {
    // Before any timeline, the reload falls due at the request time alone, with no minimum
    // interval added.
    if (!hasTimeline_) return requested_;
    Date wanted;
    switch (timeline_.policy.kind) {
        case TimelineReloadPolicy::Kind::never: return std::nullopt;
        case TimelineReloadPolicy::Kind::after: wanted = timeline_.policy.date; break;
        case TimelineReloadPolicy::Kind::atEnd:
            wanted = timeline_.entries.empty() ? requested_ : timeline_.entries.back().date;
            break;
    }
    // Requested at 1000 with `atEnd` and a last entry at 1100: max(1100, 1300) gives 1300. With
    // `after` at 5000 the result is 5000.
    return std::max(wanted, Date{requested_.secondsSince1970 + minimumReloadInterval});
}

bool TimelineSchedule::reloadDue(Date now) const {
    auto at = reloadDate();
    return at && *at <= now;
}

}  // namespace kit
