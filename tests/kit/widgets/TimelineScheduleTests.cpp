/*
 * Tests how TimelineSchedule turns a timeline's entries and reload policy into a reload date and a
 * current entry. Each test builds a timeline with timelineOf and passes it to setTimeline along
 * with the moment it arrived. It then asks reloadDate and reloadDue, or currentIndex and
 * currentEntry, about chosen moments around that arrival.
 */
#include <gtest/gtest.h>

#include "kit/widgets/TimelineSchedule.h"

namespace {

// Builds one entry per date, kept in the order given, each with a null value: these tests only
// look at dates and the policy.
kit::AnyTimeline timelineOf(std::vector<double> dates, kit::TimelineReloadPolicy policy) {
    kit::AnyTimeline t;
    for (double d : dates) t.entries.push_back(kit::AnyTimelineEntry{kit::Date{d}, nullptr});
    t.policy = policy;
    return t;
}

// Dates are plain seconds since 1970, so an hour is 3600 of them.
constexpr double hour = 3600;

}  // namespace

TEST(TimelineSchedule, ReloadDateFollowsThePolicyButNeverComesSoonerThanTheMinimum) {
    const double t0 = 1e9;
    struct Case {
        const char* name;
        kit::AnyTimeline timeline;
        std::optional<double> reloadAt;
    };
    // When the policy gives a date, that date is the reload date: the last entry for atEnd, or its
    // own date for after. When there is no entry to end on, or the after date is already past at
    // t0, the reload falls back to t0 plus minimumReloadInterval, counted from the moment passed
    // to setTimeline. never gives no reload at all.
    std::vector<Case> cases = {
        {"atEnd: the last entry's date", timelineOf({t0, t0 + hour, t0 + 4 * hour}, kit::TimelineReloadPolicy::atEnd()),
         t0 + 4 * hour},
        {"after: its own date", timelineOf({t0, t0 + hour}, kit::TimelineReloadPolicy::after(kit::Date{t0 + 2 * hour})),
         t0 + 2 * hour},
        {"never", timelineOf({t0}, kit::TimelineReloadPolicy::never()), std::nullopt},
        {"atEnd without entries", timelineOf({}, kit::TimelineReloadPolicy::atEnd()),
         t0 + kit::TimelineSchedule::minimumReloadInterval},
        {"after a date already past", timelineOf({t0}, kit::TimelineReloadPolicy::after(kit::Date{t0 - hour})),
         t0 + kit::TimelineSchedule::minimumReloadInterval},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TimelineSchedule s;
        s.setTimeline(c.timeline, kit::Date{t0});
        auto at = s.reloadDate();
        ASSERT_EQ(at.has_value(), c.reloadAt.has_value());
        if (!at) continue;
        EXPECT_DOUBLE_EQ(at->secondsSince1970, *c.reloadAt);
        // reloadDue is false one second early and true exactly at the reload date, so reaching the
        // date is enough.
        EXPECT_FALSE(s.reloadDue(kit::Date{*c.reloadAt - 1}));
        EXPECT_TRUE(s.reloadDue(kit::Date{*c.reloadAt}));
    }
}

TEST(TimelineSchedule, TheCurrentEntryIsTheLastWhoseDateHasCome) {
    const double t0 = 1e9;
    kit::TimelineSchedule s;
    // A schedule that was never given a timeline has no current entry, rather than failing.
    EXPECT_EQ(s.currentEntry(kit::Date{t0}), nullptr);
    // Given out of order: the schedule sorts them.
    s.setTimeline(timelineOf({t0 + 2 * hour, t0, t0 + hour}, kit::TimelineReloadPolicy::atEnd()), kit::Date{t0});
    struct Case {
        double at;
        size_t index;
    };
    // After sorting, the entries are t0, t0+1h and t0+2h. At t0+hour-1 the current entry is still
    // 0, at t0+hour it is 1, and any time after the last entry stays at 2. At t0-10, before every
    // entry, the first entry (0) is still current rather than none.
    for (auto c : std::vector<Case>{{t0 - 10, 0}, {t0, 0}, {t0 + hour - 1, 0}, {t0 + hour, 1}, {t0 + 5 * hour, 2}}) {
        auto i = s.currentIndex(kit::Date{c.at});
        ASSERT_TRUE(i) << c.at - t0;
        EXPECT_EQ(*i, c.index) << c.at - t0;
        EXPECT_DOUBLE_EQ(s.currentEntry(kit::Date{c.at})->date.secondsSince1970, t0 + c.index * hour);
    }
}
