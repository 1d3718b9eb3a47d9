#pragma once
#include <cstddef>
#include <optional>

#include "kit/widgets/WidgetConfiguration.h"

namespace kit {

// The host's bookkeeping for one widget's timeline: which entry is on screen at a moment and
// when to ask the provider again.
class TimelineSchedule {
public:
    // A provider that asks to be reloaded at once (an empty timeline with `atEnd`, a date in the
    // past) is asked again no sooner than this many seconds after its last request, so a widget
    // cannot keep the host busy.
    static constexpr double minimumReloadInterval = 300;

    // Takes a new timeline, requested at `requested`. Entries are ordered by date.
    void setTimeline(AnyTimeline timeline, Date requested);
    bool hasTimeline() const { return hasTimeline_; }
    const AnyTimeline& timeline() const { return timeline_; }

    // The entry shown at `now`: the last one whose date has come, or the first while none has;
    // nullptr without entries.
    const AnyTimelineEntry* currentEntry(Date now) const;
    std::optional<size_t> currentIndex(Date now) const;
    // When the provider is asked for a new timeline; nullopt for `never`.
    std::optional<Date> reloadDate() const;
    bool reloadDue(Date now) const;

private:
    AnyTimeline timeline_;
    Date requested_;
    bool hasTimeline_ = false;
};

}  // namespace kit
