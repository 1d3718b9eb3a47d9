/*
 * Serves remote configuration values from a local JSON source file through one process-wide
 * instance. Its fetched values, active values and last fetch time persist in a state file under
 * the app home. Every public method takes mutex_, and loadState runs lazily inside that lock, so
 * callers never load explicitly. fetchAndActivate decides under the lock between throttling, a
 * simulated timeout and a delayed fetch, then hands the work to the service's queue, where
 * finishFetch reads and parses the source and the completion runs. configValue looks a key up in
 * the active values, then in the defaults, and otherwise returns an empty static value.
 */
#include "kit/services/RemoteConfig.h"

#include <cstdlib>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/JSONFile.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/BackendConfiguration.h"

namespace kit {
namespace {
std::filesystem::path stateFile() { return AppHome::path() / "Services" / "remote-config-state.json"; }
}  // namespace

// Returns the enumerator's own name; the trailing return covers a value outside the three
// enumerators, which a cast could produce.
std::string describe(RemoteConfigFetchAndActivateStatus status) {
    switch (status) {
        case RemoteConfigFetchAndActivateStatus::successFetchedFromRemote: return "successFetchedFromRemote";
        case RemoteConfigFetchAndActivateStatus::successUsingPreFetchedData: return "successUsingPreFetchedData";
        case RemoteConfigFetchAndActivateStatus::error: return "error";
    }
    return "error";
}

// A function-local static is built on the first call and shared by every caller; the private
// constructor makes this the only instance.
RemoteConfig& RemoteConfig::remoteConfig() {
    static RemoteConfig instance;
    return instance;
}

RemoteConfig::RemoteConfig() : queue_(DispatchQueue::make("remote-config")) {}

RemoteConfigSettings RemoteConfig::configSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void RemoteConfig::setConfigSettings(const RemoteConfigSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void RemoteConfig::setDefaults(const std::map<std::string, std::string>& defaults) {
    std::lock_guard lock(mutex_);
    defaults_ = defaults;
}

void RemoteConfig::setSimulatedLatency(double seconds) {
    std::lock_guard lock(mutex_);
    latency_ = seconds;
}

// Clears only the in-memory state and leaves the file on disk alone. With loaded_ false again, the
// next read or fetch reloads it, and a file that was unreadable before gets another try.
void RemoteConfig::reset() {
    std::lock_guard lock(mutex_);
    settings_ = RemoteConfigSettings{};
    defaults_.clear();
    active_ = fetched_ = nlohmann::json::object();
    lastFetch_.reset();
    latency_.reset();
    loaded_ = false;
    stateWritable_ = true;
}

// Callers must already hold mutex_. loaded_ is set before reading, so an absent or rejected file
// is not retried on every call until reset.
void RemoteConfig::loadState() {
    if (loaded_) return;
    loaded_ = true;
    auto path = stateFile();
    // The validator returns an empty string to accept the JSON; any other text is the reason given
    // for rejecting it. Each field is optional, but a field that is present must have the right
    // type.
    auto file = loadJSONFile(path, [](const nlohmann::json& j) -> std::string {
        if (!j.is_object()) return "not a JSON object";
        if (j.contains("lastFetchTime") && !j["lastFetchTime"].is_number()) return "\"lastFetchTime\" is not a number";
        if (j.contains("active") && !j["active"].is_object()) return "\"active\" is not an object";
        if (j.contains("fetched") && !j["fetched"].is_object()) return "\"fetched\" is not an object";
        return {};
    });
    switch (file.state) {
        case JSONFile::State::absent: return;
        // stateWritable_ false stops saveState from overwriting this file for the rest of the run,
        // or until reset.
        case JSONFile::State::unreadable:
            stateWritable_ = false;
            print("Remote configuration state " + path.string() + " cannot be read (" + file.reason +
                  "); starting from defaults and leaving it as it is");
            return;
        case JSONFile::State::damaged:
            print("Remote configuration state " + path.string() + " is damaged (" + file.reason + "); moved to " +
                  file.setAside.string() + " and starting from defaults");
            return;
        case JSONFile::State::loaded: break;
    }
    const auto& j = file.value;
    // Only the keys that are present are copied; the others keep the empty objects and no fetch
    // time.
    if (j.contains("lastFetchTime")) lastFetch_ = j["lastFetchTime"].get<double>();
    if (j.contains("active")) active_ = j["active"];
    if (j.contains("fetched")) fetched_ = j["fetched"];
}

// Callers must hold mutex_. A failed write is only printed, so the values in memory stay active
// even though they will not survive a relaunch.
void RemoteConfig::saveState() {
    if (!stateWritable_) return;  // reported at load; writing would lose what the file holds
    nlohmann::json j = {{"active", active_}, {"fetched", fetched_}};
    if (lastFetch_) j["lastFetchTime"] = *lastFetch_;
    auto err = writeFileAtomically(stateFile(), j.dump(2));
    if (!err.empty()) print("Remote configuration state not saved: " + err);
}

std::optional<double> RemoteConfig::lastFetchTime() const {
    std::lock_guard lock(mutex_);
    // Loading writes members during a const read, so the const is cast away; it happens under the
    // same lock as every other access.
    const_cast<RemoteConfig*>(this)->loadState();
    return lastFetch_;
}

RemoteConfigValue RemoteConfig::configValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const_cast<RemoteConfig*>(this)->loadState();
    auto it = active_.find(key);
    // A string value comes back as it is; any other JSON value is serialised, so the number 5
    // reads "5" and [1,2] reads "[1,2]".
    if (it != active_.end()) return {it->is_string() ? it->get<std::string>() : it->dump(), RemoteConfigSource::remote};
    auto d = defaults_.find(key);
    if (d != defaults_.end()) return {d->second, RemoteConfigSource::defaultValue};
    return {"", RemoteConfigSource::staticValue};
}

void RemoteConfig::fetchAndActivate(Completion completion) {
    double delay = 0;
    bool throttled = false;
    {
        std::lock_guard lock(mutex_);
        loadState();
        double now = Date::now().secondsSince1970;
        // With no recorded fetch there is never throttling. Example: an interval of 43200 s and a
        // last fetch 1000 s ago means throttled.
        throttled = lastFetch_ && now - *lastFetch_ < settings_.minimumFetchInterval;
        if (!throttled) {
            // A latency from setSimulatedLatency takes precedence over the backend setting; atof
            // gives 0 for text that is not a number.
            double latency = latency_.value_or(0);
            if (!latency_) {
                if (auto v = BackendConfiguration::value("remoteConfigLatencySeconds")) latency = std::atof(v->c_str());
            }
            // Example: latency 90 with fetchTimeout 60 reports an error after 60 s; latency 2 runs
            // finishFetch after 2 s.
            delay = std::min(latency, settings_.fetchTimeout);
            if (latency > settings_.fetchTimeout) {
                // The fetch does not answer in time.
                queue_->asyncAfter(settings_.fetchTimeout, [completion] {
                    completion(RemoteConfigFetchAndActivateStatus::error, std::string("The request timed out."));
                });
                // finishFetch never runs here, so the stored values and lastFetch_ stay unchanged.
                return;
            }
        }
    }
    if (throttled) {
        // Within the minimum interval: no request; what was fetched before is activated.
        queue_->async([this, completion] {
            {
                std::lock_guard lock(mutex_);
                // lastFetch_ is not touched, so the throttle window is still measured from the
                // last real fetch.
                active_ = fetched_;
                saveState();
            }
            completion(RemoteConfigFetchAndActivateStatus::successUsingPreFetchedData, std::nullopt);
        });
        return;
    }
    queue_->asyncAfter(delay, [this, completion] { finishFetch(completion); });
}

// Runs on queue_ and takes the lock only to store results. Each path calls the completion exactly
// once.
void RemoteConfig::finishFetch(Completion completion) {
    auto sourceName = BackendConfiguration::value("remoteConfigSource");
    if (!sourceName) {
        completion(RemoteConfigFetchAndActivateStatus::error, std::string("No remote configuration source is configured."));
        return;
    }
    std::filesystem::path source(*sourceName);
    // Example: "config.json" resolves to <home>/config.json.
    if (source.is_relative()) source = AppHome::path() / source;
    std::string readError;
    auto text = readFile(source, kMaxSettingsFileBytes, &readError);
    if (!text) {
        std::string message = "The remote configuration source " + source.string() + " could not be read (" + readError + ").";
        // A source that is there but cannot be read is worth a line; a missing one is the
        // ordinary state of a machine without remote configuration.
        std::error_code ec;
        // The error_code overload keeps exists() from throwing.
        if (std::filesystem::exists(source, ec)) print(message + " Keeping the values activated before.");
        completion(RemoteConfigFetchAndActivateStatus::error, message);
        return;
    }
    nlohmann::json j;
    std::string parseError;
    try {
        j = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
        parseError = e.what();
    }
    // Valid JSON that is not an object, such as an array, is refused too; either failure leaves
    // fetched_ and active_ as they were.
    if (!parseError.empty() || !j.is_object()) {
        // The parser quotes what it read last, which may be any bytes.
        std::string message = "The remote configuration source " + source.string() + " is malformed (" +
                              (parseError.empty() ? std::string("not a JSON object") : printable(parseError)) + ").";
        print(message + " Keeping the values activated before.");
        completion(RemoteConfigFetchAndActivateStatus::error, message);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The same object becomes both fetched and active, and the new fetch time starts a new
        // throttle window.
        fetched_ = j;
        active_ = j;
        lastFetch_ = Date::now().secondsSince1970;
        saveState();
    }
    // The completion runs after the lock is released, so it may call configValue without blocking
    // on mutex_.
    completion(RemoteConfigFetchAndActivateStatus::successFetchedFromRemote, std::nullopt);
}

}  // namespace kit
