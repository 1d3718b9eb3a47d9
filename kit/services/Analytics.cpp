#include "kit/services/Analytics.h"

#include "kit/services/ServiceLog.h"

namespace kit {

void Analytics::logEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    appendServiceRecord("analytics.jsonl", {{"event", name}, {"parameters", parameters}});
}

}  // namespace kit
