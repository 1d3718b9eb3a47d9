#include "kit/foundation/UserDefaults.h"

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/JSONFile.h"

namespace kit {

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(AppHome::path() / "Preferences.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    load();
}

void UserDefaults::load() {
    values_ = nlohmann::json::object();
    writable_ = true;
    auto file = loadJSONFile(file_, [](const nlohmann::json& j) {
        return j.is_object() ? std::string() : std::string("not a JSON object");
    });
    switch (file.state) {
        case JSONFile::State::absent: break;
        case JSONFile::State::loaded: values_ = std::move(file.value); break;
        case JSONFile::State::unreadable:
            // Not damaged: the settings in it are kept for a run that can read them.
            writable_ = false;
            print("User defaults file " + file_.string() + " cannot be read (" + file.reason +
                  "); starting from defaults and leaving it as it is");
            break;
        case JSONFile::State::damaged:
            print("User defaults file " + file_.string() + " is damaged (" + file.reason + "); moved to " +
                  file.setAside.string() + " and starting from defaults");
            break;
    }
}

void UserDefaults::save() {
    if (!writable_) return;  // reported at load; writing would lose what the file holds
    auto err = writeFileAtomically(file_, values_.dump(2));
    if (!err.empty()) print("User defaults not saved: " + err);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !(it->is_number() || it->is_boolean())) return 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    return static_cast<long long>(it->get<double>());
}

double UserDefaults::doubleForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return 0;
    return it->get<double>();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, value); }
void UserDefaults::setInteger(const std::string& key, long long value) { setObject(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, value); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, value); }

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    save();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    save();
}

}  // namespace kit
