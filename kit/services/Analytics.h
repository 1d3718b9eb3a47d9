#pragma once
#include <map>
#include <string>

namespace kit {

// The analytics event logger: each event is appended to <home>/Services/analytics.jsonl.
class Analytics {
public:
    static void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);
};

}  // namespace kit
