#include "kit/foundation/SimulatedDevice.h"

#include <cstdlib>

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"

namespace kit {
namespace {
nlohmann::json defaults() {
    return {{"screenWidth", 390},   {"screenHeight", 844},     {"screenScale", 3},       {"safeTop", 47},
            {"safeBottom", 34},     {"safeLeft", 0},           {"safeRight", 0},         {"systemVersion", "17.5"},
            {"model", "iPhone"},    {"orientation", 1},        {"cameraStatus", 3},      {"photosStatus", 3},
            {"locationStatus", 4},  {"trackingStatus", 0},     {"cameraAnswer", 3},      {"photosAnswer", 3},
            {"locationAnswer", 4},  {"trackingAnswer", 2},     {"confirmDeletion", true},
            {"shareAnswer", "cancel"}};
}

nlohmann::json parseValue(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded() && (j.is_number() || j.is_boolean())) return j;
    return text;
}
}  // namespace

SimulatedDevice& SimulatedDevice::shared() {
    static SimulatedDevice device;
    return device;
}

SimulatedDevice::SimulatedDevice() : values_(defaults()) {}

void SimulatedDevice::reset() {
    std::lock_guard lock(mutex_);
    values_ = defaults();
    file_.clear();
}

std::string SimulatedDevice::load(const std::filesystem::path& home, const std::vector<std::string>& overrides) {
    std::lock_guard lock(mutex_);
    values_ = defaults();
    file_ = home / "device.json";
    if (std::filesystem::exists(file_)) {
        auto text = readFile(file_);
        auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        if (j.is_discarded() || !j.is_object()) {
            auto aside = moveAside(file_);
            print("Device settings file " + file_.string() + " is unreadable; moved to " + aside.string() +
                  " and using the default device");
        } else {
            for (auto& [k, v] : j.items()) values_[k] = v;
        }
    }
    for (const auto& o : overrides) {
        auto eq = o.find('=');
        if (eq == std::string::npos || eq == 0) return "malformed --device option \"" + o + "\" (expected key=value)";
        values_[o.substr(0, eq)] = parseValue(o.substr(eq + 1));
    }
    return {};
}

nlohmann::json SimulatedDevice::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

double SimulatedDevice::number(const std::string& key) const {
    auto v = value(key);
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return std::atof(v.get<std::string>().c_str());
    return 0;
}

std::string SimulatedDevice::text(const std::string& key) const {
    auto v = value(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

bool SimulatedDevice::flag(const std::string& key) const {
    auto v = value(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return v.get<std::string>() == "true" || v.get<std::string>() == "1";
    return false;
}

bool SimulatedDevice::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

void SimulatedDevice::set(const std::string& key, const nlohmann::json& v, bool persist) {
    std::lock_guard lock(mutex_);
    values_[key] = v;
    if (!persist || file_.empty()) return;
    nlohmann::json stored = nlohmann::json::object();
    if (auto text = readFile(file_)) {
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (!j.is_discarded() && j.is_object()) stored = j;
    }
    stored[key] = v;
    auto err = writeFileAtomically(file_, stored.dump(2));
    if (!err.empty()) print("Device settings not saved: " + err);
}

int SimulatedDevice::systemMajorVersion() const { return std::atoi(text("systemVersion").c_str()); }

}  // namespace kit
