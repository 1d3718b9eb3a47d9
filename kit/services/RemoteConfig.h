#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kit/foundation/DispatchQueue.h"

namespace kit {

struct RemoteConfigSettings {
    double minimumFetchInterval = 43200;  // seconds between fetches, across launches
    double fetchTimeout = 60;             // seconds before a fetch fails
};

enum class RemoteConfigFetchAndActivateStatus { successFetchedFromRemote = 0, successUsingPreFetchedData = 1, error = 2 };
std::string describe(RemoteConfigFetchAndActivateStatus status);

enum class RemoteConfigSource { remote, defaultValue, staticValue };

struct RemoteConfigValue {
    std::string stringValue;  // "" when the key has no value
    RemoteConfigSource source = RemoteConfigSource::staticValue;
};

// The remote-configuration service. Its "server" is a local JSON object of key -> value in the
// file the service configuration names ("remoteConfigSource", relative to the home folder). What
// was fetched and activated, and when, is kept in <home>/Services/remote-config-state.json so the
// minimum fetch interval holds across launches. Completions arrive on the service's own queue.
class RemoteConfig {
public:
    using Completion = std::function<void(RemoteConfigFetchAndActivateStatus, std::optional<std::string> error)>;

    static RemoteConfig& remoteConfig();

    RemoteConfigSettings configSettings() const;
    void setConfigSettings(const RemoteConfigSettings& settings);
    void setDefaults(const std::map<std::string, std::string>& defaults);

    void fetchAndActivate(Completion completion);
    RemoteConfigValue configValue(const std::string& key) const;
    std::optional<double> lastFetchTime() const;

    // Seconds a fetch takes (from the service configuration's "remoteConfigLatencySeconds").
    void setSimulatedLatency(double seconds);
    // Drops all state and re-reads the state file (tests, a new home folder).
    void reset();
    DispatchQueue& queue() { return *queue_; }

private:
    RemoteConfig();
    void loadState();
    void saveState();
    void finishFetch(Completion completion);

    mutable std::mutex mutex_;
    std::shared_ptr<DispatchQueue> queue_;
    RemoteConfigSettings settings_;
    std::map<std::string, std::string> defaults_;
    nlohmann::json active_ = nlohmann::json::object();
    nlohmann::json fetched_ = nlohmann::json::object();
    std::optional<double> lastFetch_;
    std::optional<double> latency_;
    bool loaded_ = false;
    bool stateWritable_ = true;  // false when the state file is there but could not be read
};

}  // namespace kit
