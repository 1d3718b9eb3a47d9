#include "kit/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kit {
namespace {
std::mutex localeMutex;
std::string currentLocale = "en_US";

// Days from civil date (proleptic Gregorian), after H. Hinnant's public-domain algorithm.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const char* monthsShort(const std::string& lang, int m) {
    static const char* en[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* it[] = {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"};
    static const char* de[] = {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};
    static const char* fr[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."};
    if (lang == "it") return it[m - 1];
    if (lang == "de") return de[m - 1];
    if (lang == "fr") return fr[m - 1];
    return en[m - 1];
}

const char* monthsLong(const std::string& lang, int m) {
    static const char* en[] = {"January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"};
    static const char* it[] = {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
                               "settembre", "ottobre", "novembre", "dicembre"};
    if (lang == "it") return it[m - 1];
    return en[m - 1];
}
}  // namespace

namespace {
std::mutex nowMutex;
std::function<double()> nowProvider;
}  // namespace

void Date::setNowProvider(std::function<double()> provider) {
    std::lock_guard lock(nowMutex);
    nowProvider = std::move(provider);
}

Date Date::now() {
    {
        std::lock_guard lock(nowMutex);
        if (nowProvider) return Date{nowProvider()};
    }
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

TimeZone TimeZone::current() { return TimeZone{true, 0}; }
TimeZone TimeZone::utc() { return TimeZone{false, 0}; }
TimeZone TimeZone::fixed(int secondsFromGMT) { return TimeZone{false, secondsFromGMT}; }

TimeZone TimeZone::named(const std::string& name) {
    if (name == "UTC" || name == "GMT") return utc();
    if ((name.rfind("UTC", 0) == 0 || name.rfind("GMT", 0) == 0) && name.size() > 4) {
        int sign = name[3] == '-' ? -1 : 1;
        int h = 0, m = 0;
        if (std::sscanf(name.c_str() + 4, "%d:%d", &h, &m) >= 1) return fixed(sign * (h * 3600 + m * 60));
    }
    return current();
}

int TimeZone::secondsFromGMT(Date date) const {
    if (!isLocal) return fixedOffset;
    std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<int>(tm.tm_gmtoff);
}

Locale Locale::current() {
    std::lock_guard lock(localeMutex);
    return Locale{currentLocale};
}

void Locale::setCurrent(const std::string& identifier) {
    std::lock_guard lock(localeMutex);
    currentLocale = identifier;
}

std::string Locale::languageCode() const {
    auto p = identifier.find_first_of("_-");
    return p == std::string::npos ? identifier : identifier.substr(0, p);
}

Calendar Calendar::current() { return Calendar{}; }

DateComponents Calendar::components(Date date) const {
    double local = date.secondsSince1970 + timeZone.secondsFromGMT(date);
    long long secs = static_cast<long long>(std::floor(local));
    long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    long long rem = secs - days * 86400;
    DateComponents c;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>((rem % 3600) / 60);
    c.second = static_cast<int>(rem % 60);
    c.weekday = static_cast<int>(((days % 7) + 11) % 7) + 1;  // 1 = Sunday
    return c;
}

Date Calendar::date(const DateComponents& c) const {
    long long days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    double local = static_cast<double>(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second);
    // Resolve the zone offset at the resulting instant (one correction step is enough away from
    // transitions).
    double guess = local - timeZone.secondsFromGMT(Date{local});
    return Date{local - timeZone.secondsFromGMT(Date{guess})};
}

Date Calendar::dateByAdding(CalendarComponent component, int value, Date date) const {
    switch (component) {
        case CalendarComponent::second: return Date{date.secondsSince1970 + value};
        case CalendarComponent::minute: return Date{date.secondsSince1970 + value * 60.0};
        case CalendarComponent::hour: return Date{date.secondsSince1970 + value * 3600.0};
        case CalendarComponent::day: {
            auto c = components(date);
            double fraction = date.secondsSince1970 - std::floor(date.secondsSince1970);
            c.day += value;  // date() normalises the day through the civil-day count
            return Date{this->date(c).secondsSince1970 + fraction};
        }
    }
    return date;
}

bool Calendar::isDateInSameDay(Date a, Date b) const {
    auto x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::string DateFormatter::string(Date date) const {
    Calendar cal;
    cal.timeZone = timeZone;
    auto c = cal.components(date);
    std::string lang = locale.languageCode();
    std::string out;
    const std::string& f = dateFormat;
    char buf[16];
    for (size_t i = 0; i < f.size();) {
        char ch = f[i];
        if (ch == '\'') {
            size_t end = f.find('\'', i + 1);
            if (end == std::string::npos) end = f.size();
            out += f.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < f.size() && f[i + n] == ch) ++n;
        switch (ch) {
            case 'y':
                if (n == 2) std::snprintf(buf, sizeof buf, "%02d", c.year % 100);
                else std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.year);
                out += buf;
                break;
            case 'M':
                if (n >= 4) out += monthsLong(lang, c.month);
                else if (n == 3) out += monthsShort(lang, c.month);
                else {
                    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.month);
                    out += buf;
                }
                break;
            case 'd': std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.day); out += buf; break;
            case 'H': std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.hour); out += buf; break;
            case 'm': std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.minute); out += buf; break;
            case 's': std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), c.second); out += buf; break;
            default: out.append(n, ch); break;
        }
        i += n;
    }
    return out;
}

}  // namespace kit
