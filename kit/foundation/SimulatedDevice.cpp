#include "kit/foundation/SimulatedDevice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/JSONFile.h"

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

// What each key may hold, checked when it is loaded: code that reads a value can trust its type
// and range (a zero-width screen, a latitude of 999° or a camera named "bogus" never get in).
struct KeyRule {
    enum class Kind { whole, number, flag, text, choice, version, cameraList };
    Kind kind;
    double low = 0, high = 0;         // whole, number: the range, both ends included
    std::vector<std::string> words;   // choice: the values; cameraList: the camera names
};

const std::map<std::string, KeyRule>& keyRules() {
    using K = KeyRule::Kind;
    auto whole = [](double low, double high) { return KeyRule{K::whole, low, high, {}}; };
    auto number = [](double low, double high) { return KeyRule{K::number, low, high, {}}; };
    auto choice = [](std::vector<std::string> words) { return KeyRule{K::choice, 0, 0, std::move(words)}; };
    const KeyRule flag{K::flag, 0, 0, {}}, text{K::text, 0, 0, {}};
    // Statuses and answers as the platform numbers them (0 not determined … 4 limited / when in use).
    const KeyRule status = whole(0, 4);
    static const std::map<std::string, KeyRule> rules = {
        {"screenWidth", number(100, 4096)},   {"screenHeight", number(100, 4096)},
        {"screenScale", number(1, 4)},        {"safeTop", number(0, 200)},
        {"safeBottom", number(0, 200)},       {"safeLeft", number(0, 200)},
        {"safeRight", number(0, 200)},        {"systemVersion", KeyRule{K::version, 1, 99, {}}},
        {"model", text},                      {"orientation", whole(0, 6)},
        {"cameraStatus", status},             {"photosStatus", status},
        {"locationStatus", status},           {"trackingStatus", status},
        {"cameraAnswer", status},             {"photosAnswer", status},
        {"locationAnswer", status},           {"trackingAnswer", status},
        {"latitude", number(-90, 90)},        {"longitude", number(-180, 180)},
        {"altitude", number(-11000, 100000)}, {"horizontalAccuracy", number(0, 1e7)},
        {"heading", number(0, 360)},          {"magneticHeading", number(0, 360)},
        {"locationTimestamp", number(0, 1e11)},
        {"confirmDeletion", flag},
        {"shareAnswer", choice({"cancel", "saveToPictures", "openWithDefaultApp"})},
        {"mailAnswer", choice({"sent", "cancelled", "failed"})},
        {"canSendMail", flag},
        {"camera", text},
        {"cameras", KeyRule{K::cameraList, 0, 0, {"wide", "ultrawide", "tele", "front"}}},
        {"appleIDAnswer", choice({"credential", "cancel", "failure", "noToken", "invalidToken"})},
        {"appleIDShareName", flag},           {"appleIDHideEmail", flag},
        {"appleIDGivenName", text},           {"appleIDFamilyName", text},
        {"appleIDEmail", text},               {"appleIDUser", text},
        {"appleIDState", choice({"authorized", "revoked", "notFound", "transferred"})},
        {"authOffline", flag},                {"advertisingIdentifier", text},
    };
    return rules;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

std::string formatNumber(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The value to store for `key` given `v`, or none with `why` (what is wrong). Numbers may come as
// numeric text and flags as true/false, 1/0 or their text (a command line gives only text).
std::optional<nlohmann::json> checkedValue(const std::string& key, const nlohmann::json& v, std::string& why) {
    auto rule = keyRules().find(key);
    if (rule == keyRules().end()) {
        std::string keys;
        for (const auto& [k, r] : keyRules()) keys += (keys.empty() ? "" : ", ") + k;
        why = "is not a setting of the device (the keys are " + keys + ")";
        return std::nullopt;
    }
    const KeyRule& r = rule->second;
    const std::string shown = v.is_string() ? "\"" + v.get<std::string>() + "\"" : v.dump();
    using K = KeyRule::Kind;
    switch (r.kind) {
        case K::whole:
        case K::number: {
            nlohmann::json n = v;
            if (v.is_string()) n = nlohmann::json::parse(v.get<std::string>(), nullptr, false);
            if (n.is_discarded() || !n.is_number() || !std::isfinite(n.get<double>())) {
                why = "should be a number, not " + shown;
                return std::nullopt;
            }
            const double d = n.get<double>();
            if (d < r.low || d > r.high || (r.kind == K::whole && d != std::floor(d))) {
                why = "should be " + std::string(r.kind == K::whole ? "a whole number" : "a number") + " from " +
                      formatNumber(r.low) + " to " + formatNumber(r.high) + ", not " + shown;
                return std::nullopt;
            }
            return n;
        }
        case K::flag:
            if (v.is_boolean()) return v;
            if (v.is_number() && (v == 0 || v == 1)) return nlohmann::json(v != 0);
            if (v.is_string() && (v == "true" || v == "false" || v == "1" || v == "0"))
                return nlohmann::json(v == "true" || v == "1");
            why = "should be true or false, not " + shown;
            return std::nullopt;
        case K::text:
            if (v.is_string()) return v;
            why = "should be a text, not " + shown;
            return std::nullopt;
        case K::choice:
            if (v.is_string() && std::find(r.words.begin(), r.words.end(), v.get<std::string>()) != r.words.end()) return v;
            why = "should be one of " + joined(r.words) + ", not " + shown;
            return std::nullopt;
        case K::version: {
            // "26", "17.5", "18.0.1"; a number (26.0) is taken as its text.
            std::string t = v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
            bool ok = !t.empty() && std::isdigit(static_cast<unsigned char>(t.front())) &&
                      std::isdigit(static_cast<unsigned char>(t.back())) && t.find("..") == std::string::npos &&
                      t.find_first_not_of("0123456789.") == std::string::npos;
            const int major = ok ? std::atoi(t.c_str()) : 0;
            if (!ok || major < r.low || major > r.high) {
                why = "should be a version such as 17.5 (major " + formatNumber(r.low) + " to " + formatNumber(r.high) +
                      "), not " + shown;
                return std::nullopt;
            }
            return nlohmann::json(t);
        }
        case K::cameraList: {
            if (!v.is_string()) {
                why = "should be a list of cameras such as wide,tele, not " + shown;
                return std::nullopt;
            }
            std::stringstream in(v.get<std::string>());
            int count = 0;
            for (std::string t; std::getline(in, t, ',');) {
                t.erase(0, t.find_first_not_of(' '));
                t.erase(t.find_last_not_of(' ') + 1);
                if (t.empty()) continue;
                if (std::find(r.words.begin(), r.words.end(), t) == r.words.end()) {
                    why = "names an unknown camera \"" + t + "\" (the cameras are " + joined(r.words) + ")";
                    return std::nullopt;
                }
                ++count;
            }
            if (count == 0) {
                why = "should name at least one camera (" + joined(r.words) + ")";
                return std::nullopt;
            }
            return v;
        }
    }
    return std::nullopt;
}

// What is wrong with a device settings file, empty when every key is known and every value fits.
std::string checkSettingsFile(const nlohmann::json& j) {
    if (!j.is_object()) return "not a JSON object";
    for (const auto& [k, v] : j.items()) {
        std::string why;
        if (!checkedValue(k, v, why)) return "\"" + k + "\" " + why;
    }
    return {};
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
    readable_ = true;
    auto file = loadJSONFile(file_, checkSettingsFile);
    switch (file.state) {
        case JSONFile::State::absent: break;
        case JSONFile::State::unreadable:
            // A file that cannot be read (no permission, a folder, over the size limit) is not
            // damaged: it is left as it is and the defaults serve this run.
            readable_ = false;
            print("Device settings file " + file_.string() + " cannot be read (" + file.reason + "); using the default device");
            break;
        case JSONFile::State::damaged:
            print("Device settings file " + file_.string() + " is damaged (" + file.reason + "); moved to " +
                  file.setAside.string() + " and using the default device");
            break;
        case JSONFile::State::loaded: {
            for (auto& [k, v] : file.value.items()) {
                std::string why;
                values_[k] = *checkedValue(k, v, why);
            }
            break;
        }
    }
    for (const auto& o : overrides) {
        auto eq = o.find('=');
        if (eq == std::string::npos || eq == 0) return "malformed --device option \"" + o + "\" (expected key=value)";
        const std::string key = o.substr(0, eq);
        std::string why;
        auto checked = checkedValue(key, parseValue(o.substr(eq + 1)), why);
        if (!checked) return "--device " + o + ": \"" + key + "\" " + why;
        values_[key] = *checked;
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
