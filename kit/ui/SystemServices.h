#pragma once
#include <string>
#include <vector>

namespace kit {

// How the simulated system answers its own sheets (mail composer, in-app browser, Apple ID): a
// window host makes them interactive, so a person answers them on screen and links leave for the
// desktop's own programs; otherwise (headless, tests) the simulated device answers at once from
// its settings and nothing leaves the app.
class SystemSheets {
public:
    static bool interactive();
    static void setInteractive(bool interactive);
};

// Whether a program of that name is on the PATH.
bool commandAvailable(const std::string& name);
// Starts a program without waiting for it (its exit is collected in the background). False when
// it could not be started.
bool launchCommand(const std::vector<std::string>& argv);

}  // namespace kit
