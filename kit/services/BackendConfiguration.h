#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kit {

// The hosted back end's configuration, read once from the service configuration file among the
// app's resources ("ServiceConfiguration.json"). configure() is the one-time set-up at launch.
class BackendConfiguration {
public:
    static void configure();
    static bool isConfigured();
    // A value of the configuration, as text (nullopt when absent or before configure()).
    static std::optional<std::string> value(const std::string& key);
    // Forget the configuration (tests).
    static void reset();
};

}  // namespace kit
