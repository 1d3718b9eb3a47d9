#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kit {

enum class LoggingBehavior { appEvents, networkRequests, informational, developerErrors };
std::string describe(LoggingBehavior behavior);

// The advertising platform's app-events client. Every call is appended to
// <home>/Services/app-events.jsonl; with the app-events logging behaviour enabled, logged events
// are echoed to the console as well.
class AppEventsSettings {
public:
    static AppEventsSettings& shared();
    bool isAutoLogAppEventsEnabled() const;
    void setAutoLogAppEventsEnabled(bool enabled);
    void enableLoggingBehavior(LoggingBehavior behavior);
    bool isLoggingBehaviorEnabled(LoggingBehavior behavior) const;
    void reset();

private:
    mutable std::mutex mutex_;
    bool autoLog_ = true;
    std::set<LoggingBehavior> behaviors_;
};

class AppEventsApplicationDelegate {
public:
    static AppEventsApplicationDelegate& shared();
    // The launch hook: the client learns that the app has launched, and with how many launch
    // options (the app passes the size of its own launch options).
    bool didFinishLaunching(std::size_t launchOptionCount);
};

class AppEvents {
public:
    static AppEvents& shared();
    void activateApp();
    void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);
};

}  // namespace kit
