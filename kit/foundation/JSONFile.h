#pragma once
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace kit {

// One of the app's own JSON files (settings, state) as found at start-up.
struct JSONFile {
    enum class State {
        absent,      // no file: start from defaults
        loaded,      // `value` holds it
        unreadable,  // there but not readable (permission, not a regular file, too large): `reason`;
                     // it is left in place and must not be written over
        damaged,     // not JSON, or not the types it must hold: `reason`; moved to `setAside`
    };
    State state = State::absent;
    nlohmann::json value;
    std::string reason;
    std::filesystem::path setAside;
};

// Reads a JSON file of the home. `check` says what is wrong with a parsed value (empty when it
// holds what it must, with the types it must), so that nothing later throws on a wrong type.
JSONFile loadJSONFile(const std::filesystem::path& path, const std::function<std::string(const nlohmann::json&)>& check);

}  // namespace kit
