#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kit {

// The simulated phone the app runs on: screen, system version, model, orientation, the answers
// the system gives to access requests, and the location it reports. Read from "device.json" in the
// home folder, then overridden by `--device key=value` options. Access decisions taken at run time
// (a request answered) are written back to the file, as the system remembers them.
//
// Keys (defaults in brackets):
//   screenWidth [390], screenHeight [844], screenScale [3], safeTop [47], safeBottom [34],
//   safeLeft [0], safeRight [0], systemVersion ["17.5"], model ["iPhone"], orientation [1],
//   cameraStatus [3], photosStatus [3], locationStatus [4], trackingStatus [0] — statuses as the
//   platform numbers them (0 not determined, 1 restricted, 2 denied, 3 authorised, 4 limited /
//   when in use) —,
//   cameraAnswer [3], photosAnswer [3], locationAnswer [4], trackingAnswer [2] — what the user
//   answers when a request is shown —,
//   latitude, longitude, altitude, horizontalAccuracy, heading (no position unless latitude and
//   longitude are set), confirmDeletion [true], shareAnswer ["cancel"; "saveToPictures",
//   "openWithDefaultApp"] — the activity the user picks on a share sheet when no one is there to
//   pick it —,
//   camera ["synthetic"; "file:PATH", "v4l2:/dev/videoN"] — the frame source behind the cameras —,
//   cameras [wide,ultrawide,tele for the synthetic source, wide otherwise] — the phone's cameras —,
//   and the simulated services' answers: mailAnswer, canSendMail, appleIDAnswer, appleIDShareName,
//   appleIDHideEmail, appleIDGivenName, appleIDFamilyName, appleIDEmail, appleIDUser,
//   appleIDState, authOffline, advertisingIdentifier, magneticHeading, locationTimestamp.
// Each key's type and range are in the table at the top of SimulatedDevice.cpp.
class SimulatedDevice {
public:
    static SimulatedDevice& shared();

    // Loads <home>/device.json and applies the overrides ("key=value"). Every key has its type and
    // range (a number within its bounds, a flag, one of a few words, a list of known cameras…):
    // a file with an unknown key or a value that does not fit is damaged and moved aside with a
    // console line (the defaults serve); one that cannot be read, for example for want of
    // permission, is left alone, reported with the OS's reason, and never rewritten. Returns the
    // error for a malformed or unfitting override (naming the key and what is wrong), empty
    // otherwise.
    std::string load(const std::filesystem::path& home, const std::vector<std::string>& overrides = {});
    // Back to the defaults, with no file (tests).
    void reset();

    double number(const std::string& key) const;
    std::string text(const std::string& key) const;
    bool flag(const std::string& key) const;
    bool has(const std::string& key) const;
    void set(const std::string& key, const nlohmann::json& value, bool persist = false);

    // The system version's major number (17 for "17.5").
    int systemMajorVersion() const;

private:
    SimulatedDevice();
    nlohmann::json value(const std::string& key) const;
    mutable std::mutex mutex_;
    nlohmann::json values_;
    std::filesystem::path file_;
    bool readable_ = true;  // false when the settings file exists but could not be read
};

}  // namespace kit
