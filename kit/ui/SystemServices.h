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

// Whether `text` forms a URL: a scheme (a letter, then letters, digits, "+", "-" or "."), a colon
// and a rest without spaces, control characters or unbalanced percent escapes.
bool isValidURL(const std::string& text);
// Whether the system has something that opens the URL: a valid URL of a scheme the simulated
// phone knows (http, https, mailto, tel, itms-apps), unless the device setting "canOpenURLs" is
// false.
bool canOpenURL(const std::string& url);

// Whether a program of that name is on the PATH.
bool commandAvailable(const std::string& name);
// Starts a program without waiting for it (its exit is collected in the background). False when
// it could not be started.
bool launchCommand(const std::vector<std::string>& argv);

}  // namespace kit
