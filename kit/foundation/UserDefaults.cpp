#include "kit/foundation/UserDefaults.h"

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"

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
    if (!std::filesystem::exists(file_)) return;
    auto text = readFile(file_);
    nlohmann::json parsed;
    bool ok = false;
    if (text) {
        parsed = nlohmann::json::parse(*text, nullptr, false);
        ok = !parsed.is_discarded() && parsed.is_object();
    }
    if (!ok) {
        auto aside = moveAside(file_);
        print("User defaults file " + file_.string() + " is unreadable; moved to " + aside.string() +
              " and starting from defaults");
        return;
    }
    values_ = std::move(parsed);
}

void UserDefaults::save() {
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
