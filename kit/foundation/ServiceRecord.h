#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace kit {

// Appends one JSON object per line to <home>/Services/<name>, so that what the app sent to a
// hosted service or asked the system to open can be inspected. Each record gets a "time" (wall
// clock, seconds since 1970). Safe from any thread.
void appendServiceRecord(const std::string& fileName, nlohmann::json record);

}  // namespace kit
