#include "kit/services/BackendConfiguration.h"

#include <mutex>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/services/ServiceLog.h"

namespace kit {
namespace {
std::mutex mutex;
bool configured = false;
nlohmann::json config = nlohmann::json::object();
}  // namespace

void BackendConfiguration::configure() {
    std::lock_guard lock(mutex);
    if (configured) return;
    configured = true;
    auto path = Bundle::main().pathForResource("ServiceConfiguration", "json");
    auto text = path ? readFile(*path) : std::nullopt;
    auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!text) {
        print("Service configuration file is missing; hosted services use their defaults");
    } else if (j.is_discarded() || !j.is_object()) {
        print("Service configuration file " + path->string() + " is malformed; hosted services use their defaults");
    } else {
        config = j;
    }
    appendServiceRecord("backend.jsonl", {{"call", "configure"}, {"projectId", config.value("projectId", "")}});
}

bool BackendConfiguration::isConfigured() {
    std::lock_guard lock(mutex);
    return configured;
}

std::optional<std::string> BackendConfiguration::value(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void BackendConfiguration::reset() {
    std::lock_guard lock(mutex);
    configured = false;
    config = nlohmann::json::object();
}

}  // namespace kit
