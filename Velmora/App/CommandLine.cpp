#include "Velmora/App/CommandLine.h"

#include <cstdlib>

#include "kit/intents/AppIntent.h"

namespace velmora {

std::string CommandLine::usage() {
    return "usage: velmora [options]\n"
           "       velmora [--home DIR] [--device KEY=VALUE] library import [--screenshot] [--] FILE...\n"
           "       velmora [--home DIR] [--device KEY=VALUE] library list\n"
           "       velmora [--home DIR] [--device KEY=VALUE] library check\n"
           "  (--home and --device may also follow the library command)\n"
           "options:\n"
           "  --home DIR              the app's home folder (else $VELMORA_HOME, else ~/.local/share/velmora)\n"
           "  --headless              run without a window\n"
           "  --device KEY=VALUE      set a property of the simulated device (repeatable)\n"
           "  --camera SOURCE         synthetic (default), file:PATH or v4l2:/dev/videoN\n"
           "  --intent NAME           run an App Intent: \"Open Velmora\" or \"Set Exposure Time\"\n"
           "  --exposure-time N       the \"Set Exposure Time\" intent's value in seconds\n"
           "  --expose N              headless: take one N-second exposure, print where it was saved, exit\n"
           "  --screenshot FILE.png   write a picture of the screen when the app exits\n"
           "  --input FILE            play an input script (tap, drag, pinch, key, wait, screenshot, quit)\n"
           "  --help                  this text\n";
}

namespace {
// The title of the declared intent that has a parameter with this command-line option name.
std::optional<std::string> intentOwningOption(const std::string& option) {
    auto& registry = kit::IntentRegistry::shared();
    for (const auto& type : registry.typeNames()) {
        auto intent = registry.make(type);
        if (!intent) continue;
        for (auto* p : intent->parameters())
            if (kit::optionNameForParameter(p->name) == option) return intent->title();
    }
    return std::nullopt;
}
}  // namespace

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& args, std::string& error) {
    CommandLine cl;
    auto needValue = [&](size_t& i, const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    // Options only for running the app, each with where it was seen (to name it in a message).
    std::vector<std::string> appOnly;
    bool commandOptionsEnded = false;  // after "--" every word is the command's (a file named "--home")
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool inCommand = !cl.command.empty();
        if (inCommand && (commandOptionsEnded || a == "--")) {
            commandOptionsEnded = true;
            cl.command.push_back(a);
            continue;
        }
        // The global options: before or after the library command.
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--headless") {
            cl.headless = true;
        } else if (a == "--home") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.home = *v;
        } else if (a == "--device") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            if (v->find('=') == std::string::npos || v->front() == '=') {
                error = "--device expects KEY=VALUE, got \"" + *v + "\"";
                return std::nullopt;
            }
            cl.deviceOverrides.push_back(*v);
        } else if (inCommand) {
            // Everything else after the command word is the command's own.
            cl.command.push_back(a);
        } else if (a == "library") {
            cl.command.push_back(a);
        } else if (a == "--camera") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.camera = *v;
            appOnly.push_back(a);
        } else if (a == "--intent") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.intent = *v;
            appOnly.push_back(a);
        } else if (a == "--screenshot") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.screenshot = *v;
            appOnly.push_back(a);
        } else if (a == "--input") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.input = *v;
            appOnly.push_back(a);
        } else if (a == "--expose") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            char* end = nullptr;
            long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1 || n > 30) {
                error = "--expose expects whole seconds from 1 to 30, got \"" + *v + "\"";
                return std::nullopt;
            }
            cl.expose = static_cast<int>(n);
            appOnly.push_back(a);
        } else if (a.rfind("--", 0) == 0 && a.size() > 2 && (cl.intent || intentOwningOption(a.substr(2)))) {
            // A parameter of an intent: of the one given with --intent (checked when the intent is
            // made), or of a declared one, which then must be given too.
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.intentParameters[a.substr(2)] = *v;
            appOnly.push_back(a);
        } else {
            error = a.rfind("-", 0) == 0 ? "unknown option \"" + a + "\"" : "unexpected argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (!cl.intent && !cl.intentParameters.empty()) {
        const std::string option = cl.intentParameters.begin()->first;
        const std::string owner = intentOwningOption(option).value_or("");
        error = "--" + option + " belongs to the intent \"" + owner + "\": give --intent \"" + owner + "\" with it";
        return std::nullopt;
    }
    if (!cl.command.empty() && !appOnly.empty()) {
        error = appOnly.front() + " is for running the app; the library command does not take it";
        return std::nullopt;
    }
    return cl;
}

}  // namespace velmora
