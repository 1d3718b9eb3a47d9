#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "kit/foundation/Date.h"
#include "kit/widgets/WidgetFamily.h"

namespace kit {

// When the host asks a provider for its next timeline.
struct TimelineReloadPolicy {
    enum class Kind { atEnd, after, never };
    Kind kind = Kind::atEnd;
    Date date;  // `after` only

    // After the timeline's last entry has become current.
    static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
    // At `date`, whatever the entries say.
    static TimelineReloadPolicy after(Date date) { return {Kind::after, date}; }
    // Only when the extension asks for it.
    static TimelineReloadPolicy never() { return {Kind::never, {}}; }
    bool operator==(const TimelineReloadPolicy&) const = default;
};

// A timeline: the entries a widget shows one after another, each from its date on, and when to
// ask for the next one. `Entry` is any type with a `date` field of type Date.
template <class Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy;
};

// What the host tells a provider about the request.
struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    Size displaySize;
    bool isPreview = false;  // the widget gallery asks for a snapshot to preview
};

// Supplies a widget's entries. The host calls it on the main thread; a completion may be called
// later, from any thread (the host moves it to the main thread), and must be called once.
template <class Entry>
class TimelineProvider {
public:
    using EntryType = Entry;
    virtual ~TimelineProvider() = default;
    // An entry to draw while nothing better is known (no data; the host may redact it).
    virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
    // One entry for now, quickly: the widget gallery and transient views use it.
    virtual void getSnapshot(const TimelineProviderContext& context, std::function<void(Entry)> completion) const = 0;
    // The entries from now on and the reload policy.
    virtual void getTimeline(const TimelineProviderContext& context,
                             std::function<void(Timeline<Entry>)> completion) const = 0;
    // How relevant the widget is now, for hosts that rotate widgets; nullopt is the default.
    virtual std::optional<double> relevance() const { return std::nullopt; }
};

}  // namespace kit
