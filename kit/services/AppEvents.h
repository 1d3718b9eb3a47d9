#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kit/ui/Application.h"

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
    // The launch hook: the client learns that the app has launched.
    bool didFinishLaunching(Application& application, const LaunchOptions& options);
};

class AppEvents {
public:
    static AppEvents& shared();
    void activateApp();
    void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);
};

}  // namespace kit
