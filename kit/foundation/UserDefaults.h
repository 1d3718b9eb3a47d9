#pragma once
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kit {

// The app's user defaults: a JSON file under the home folder ("Preferences.json"), written
// atomically on every change. A damaged file (not a JSON object) is moved aside with a console
// line and the defaults start empty; one that cannot be read (no permission, not a regular file)
// is reported, left in place and never written over during the run.
class UserDefaults {
public:
    static UserDefaults& standard();
    // Opens a store on an explicit file (tests, other processes).
    explicit UserDefaults(std::filesystem::path file);

    bool boolForKey(const std::string& key) const;          // false when absent
    long long integerForKey(const std::string& key) const;  // 0 when absent
    double doubleForKey(const std::string& key) const;      // 0 when absent
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, long long value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setObject(const std::string& key, const nlohmann::json& value);
    void removeObject(const std::string& key);

    // Re-reads the file (after the home folder changed).
    void reload();
    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    void save();
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool writable_ = true;  // false when the file is there but could not be read
};

}  // namespace kit
