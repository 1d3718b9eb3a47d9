#include "kit/services/AppEvents.h"

#include "kit/services/ServiceLog.h"

namespace kit {

std::string describe(LoggingBehavior behavior) {
    switch (behavior) {
        case LoggingBehavior::appEvents: return "app_events";
        case LoggingBehavior::networkRequests: return "network_requests";
        case LoggingBehavior::informational: return "informational";
        case LoggingBehavior::developerErrors: return "developer_errors";
    }
    return "";
}

AppEventsSettings& AppEventsSettings::shared() {
    static AppEventsSettings settings;
    return settings;
}

bool AppEventsSettings::isAutoLogAppEventsEnabled() const {
    std::lock_guard lock(mutex_);
    return autoLog_;
}

void AppEventsSettings::setAutoLogAppEventsEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        autoLog_ = enabled;
    }
    appendServiceRecord("app-events.jsonl", {{"call", "setAutoLogAppEventsEnabled"}, {"value", enabled}});
}

void AppEventsSettings::enableLoggingBehavior(LoggingBehavior behavior) {
    {
        std::lock_guard lock(mutex_);
        behaviors_.insert(behavior);
    }
    appendServiceRecord("app-events.jsonl", {{"call", "enableLoggingBehavior"}, {"behavior", describe(behavior)}});
}

bool AppEventsSettings::isLoggingBehaviorEnabled(LoggingBehavior behavior) const {
    std::lock_guard lock(mutex_);
    return behaviors_.count(behavior) > 0;
}

void AppEventsSettings::reset() {
    std::lock_guard lock(mutex_);
    autoLog_ = true;
    behaviors_.clear();
}

AppEventsApplicationDelegate& AppEventsApplicationDelegate::shared() {
    static AppEventsApplicationDelegate d;
    return d;
}

bool AppEventsApplicationDelegate::didFinishLaunching(std::size_t launchOptionCount) {
    appendServiceRecord("app-events.jsonl", {{"call", "didFinishLaunching"}, {"launchOptions", launchOptionCount}});
    return true;
}

AppEvents& AppEvents::shared() {
    static AppEvents events;
    return events;
}

void AppEvents::activateApp() { appendServiceRecord("app-events.jsonl", {{"call", "activateApp"}}); }

void AppEvents::logEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    appendServiceRecord("app-events.jsonl", {{"call", "logEvent"}, {"event", name}, {"parameters", parameters}});
}

}  // namespace kit
