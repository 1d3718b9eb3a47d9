#pragma once
#include <functional>
#include <string>

namespace kit {

// The system's access prompt: the question the system puts to the user when the app asks for an
// access that has been neither granted nor refused yet. A service names the access ("camera",
// "photos"); the answer is the status the user chose, numbered as that service numbers its
// statuses (0 not determined … 3 authorised, 4 limited).
//
// The default prompt answers at once, on the calling thread, with the simulated device's answer
// ("cameraAnswer", "photosAnswer"): that is the headless system. A window host installs a prompt
// that shows a dialog and answers later on the main thread. Callers record the answer themselves,
// keep the first decision when two requests race, and hold no lock that the answer needs while
// they ask (the default answers inside ask()).
// Posted (kit::NotificationCenter, on the main thread) when the user changed an access in the
// system settings; userInfo "service" holds the access's name as text ("camera", "photos",
// "location").
inline constexpr const char* accessSettingsDidChangeNotification = "AccessSettingsDidChange";

class AccessPrompt {
public:
    using Answer = std::function<void(int status)>;
    using Handler = std::function<void(const std::string& service, Answer answer)>;

    // Puts the question; `answer` runs exactly once when the prompt answers.
    static void ask(const std::string& service, Answer answer);
    // Replaces the prompt; an empty handler restores the default.
    static void setHandler(Handler handler);
    // The simulated device's answer for `service` ("<service>Answer").
    static int simulatedAnswer(const std::string& service);
};

}  // namespace kit
