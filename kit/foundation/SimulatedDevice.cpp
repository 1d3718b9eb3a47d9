#include "kit/foundation/SimulatedDevice.h"

#include <cstdlib>
#include <optional>

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"

namespace kit {
namespace {
nlohmann::json defaults() {
    return {{"screenWidth", 390},   {"screenHeight", 844},     {"screenScale", 3},       {"safeTop", 47},
            {"safeBottom", 34},     {"safeLeft", 0},           {"safeRight", 0},         {"systemVersion", "17.5"},
            {"model", "iPhone"},    {"orientation", 1},        {"cameraStatus", 3},      {"photosStatus", 3},
            {"locationStatus", 4},  {"trackingStatus", 0},     {"cameraAnswer", 3},      {"photosAnswer", 3},
            {"locationAnswer", 4},  {"trackingAnswer", 2},     {"confirmDeletion", true}};
}

// The value to use for `key` given `v`, or none (with `why`) when `v` has the wrong type for a key
// whose default tells its type: numbers stay numbers (numeric text is read as one), flags take
// true/false, 0/1 or their text, texts take text or a number (a version such as 26.0).
std::optional<nlohmann::json> checkedValue(const nlohmann::json& fallback, const nlohmann::json& v, std::string& why) {
    if (fallback.is_null()) return v;
    if (fallback.is_number()) {
        if (v.is_number()) return v;
        if (v.is_string()) {
            auto n = nlohmann::json::parse(v.get<std::string>(), nullptr, false);
            if (!n.is_discarded() && n.is_number()) return n;
        }
        why = "a number";
    } else if (fallback.is_boolean()) {
        if (v.is_boolean()) return v;
        if (v.is_number() && (v == 0 || v == 1)) return nlohmann::json(v != 0);
        if (v.is_string() && (v == "true" || v == "false" || v == "1" || v == "0"))
            return nlohmann::json(v == "true" || v == "1");
        why = "true or false";
    } else if (fallback.is_string()) {
        if (v.is_string()) return v;
        if (v.is_number()) return nlohmann::json(v.dump());
        why = "a text";
    } else {
        return v;
    }
    return std::nullopt;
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
    const nlohmann::json fallbacks = values_;
    file_ = home / "device.json";
    auto apply = [&](const std::string& key, const nlohmann::json& v, const std::string& from) {
        std::string why;
        auto it = fallbacks.find(key);
        auto checked = checkedValue(it == fallbacks.end() ? nlohmann::json() : *it, v, why);
        if (checked) {
            values_[key] = *checked;
            return;
        }
        print(from + ": \"" + key + "\" should be " + why + ", not " + v.dump() + "; using " + it->dump());
    };
    std::error_code ec;
    if (std::filesystem::exists(file_, ec) || std::filesystem::is_symlink(file_, ec)) {
        std::string error;
        auto text = readRegularFile(file_, kMaxSettingsFileBytes, &error);
        if (!text) {
            // A file that cannot be read (no permission, a folder, over the size limit) is not
            // damaged: it is left as it is and the defaults serve this run.
            readable_ = false;
            print("Device settings file " + file_.string() + " cannot be read (" + error + "); using the default device");
        } else {
            readable_ = true;
            auto j = nlohmann::json::parse(*text, nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                auto aside = moveAside(file_);
                print("Device settings file " + file_.string() + " is unreadable; moved to " + aside.string() +
                      " and using the default device");
            } else {
                for (auto& [k, v] : j.items()) apply(k, v, "Device settings file " + file_.string());
            }
        }
    } else {
        readable_ = true;
    }
    for (const auto& o : overrides) {
        auto eq = o.find('=');
        if (eq == std::string::npos || eq == 0) return "malformed --device option \"" + o + "\" (expected key=value)";
        apply(o.substr(0, eq), parseValue(o.substr(eq + 1)), "--device " + o);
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
    // Rewriting a file that could not be read would throw away every setting in it.
    if (!readable_) {
        print("Device settings not saved: " + file_.string() + " cannot be read");
        return;
    }
    nlohmann::json stored = nlohmann::json::object();
    if (auto text = readRegularFile(file_, kMaxSettingsFileBytes, nullptr)) {
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (!j.is_discarded() && j.is_object()) stored = j;
    }
    stored[key] = v;
    auto err = writeFileAtomically(file_, stored.dump(2));
    if (!err.empty()) print("Device settings not saved: " + err);
}

int SimulatedDevice::systemMajorVersion() const { return std::atoi(text("systemVersion").c_str()); }

}  // namespace kit
