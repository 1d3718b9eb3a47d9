#pragma once
#include <functional>
#include <string>

namespace kit {

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    // The wall clock; tests may replace it (an empty function restores the system's).
    static Date now();
    static void setNowProvider(std::function<double()> provider);
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// A time zone: the process's local zone or a fixed offset from UTC.
struct TimeZone {
    static TimeZone current();
    static TimeZone utc();
    static TimeZone fixed(int secondsFromGMT);
    // "UTC", "GMT", "GMT+2", "UTC-05:30"; anything else is the local zone.
    static TimeZone named(const std::string& name);
    bool isLocal = true;
    int fixedOffset = 0;
    int secondsFromGMT(Date date) const;
};

struct Locale {
    std::string identifier = "en_US";
    static Locale current();
    static void setCurrent(const std::string& identifier);
    std::string languageCode() const;
};

// The units Calendar::dateByAdding works in.
enum class CalendarComponent { second, minute, hour, day };

struct DateComponents {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 5;
};

// The Gregorian calendar in a time zone.
struct Calendar {
    TimeZone timeZone = TimeZone::current();
    static Calendar current();
    DateComponents components(Date date) const;
    Date date(const DateComponents& c) const;
    bool isDateInSameYear(Date a, Date b) const { return components(a).year == components(b).year; }
    bool isDateInSameDay(Date a, Date b) const;
    // `date` moved by `value` units. Seconds, minutes and hours are elapsed time, so a sum across
    // a daylight-saving change keeps its length (01:20 + 1 hour on a spring-forward night is
    // 03:20) and midnight carries into the next day; days keep the wall-clock time of day.
    Date dateByAdding(CalendarComponent component, int value, Date date) const;

};

// Formats dates with the patterns the app uses: "d MMM", "d MMM yyyy", "yyyy:MM:dd", "HH:mm:ss"
// (any mix of d, dd, M, MM, MMM, MMMM, yy, yyyy, H, HH, mm, ss and quoted literals).
class DateFormatter {
public:
    std::string dateFormat;
    Locale locale = Locale::current();
    TimeZone timeZone = TimeZone::current();
    std::string string(Date date) const;
};

}  // namespace kit
