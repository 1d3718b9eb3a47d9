#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "kit/widgets/LockScreenViewController.h"

namespace kit {

// Opens the app that owns an extension, as the system does for a tap on its widget or control:
// the app program with the host's home folder and, for a control, `--intent TYPE`. When an app
// with that home is already running, the request goes to it through its intent inbox instead of
// starting a second one. In print mode (headless hosts) it only prints the launch command.
class AppLauncher {
public:
    enum class Mode { run, print };
    AppLauncher(std::filesystem::path program, std::filesystem::path home, Mode mode);

    // The app's command line for `request`, program first.
    std::vector<std::string> arguments(const AppOpenRequest& request) const;
    // Prints one line: "launch: COMMAND" (print mode), "sent to the running app: WHAT" or
    // "launched (pid N): COMMAND", or why the app could not be started.
    void open(const AppOpenRequest& request);
    // Collects launched apps that have ended (called from the host's run loop).
    void reapChildren();

    // `args` as one shell command line, each argument quoted where the shell needs it.
    static std::string commandLine(const std::vector<std::string>& args);

private:
    std::filesystem::path program_;
    std::filesystem::path home_;
    Mode mode_;
    std::vector<int> children_;
};

}  // namespace kit
