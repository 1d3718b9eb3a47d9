#include "Velmora/App/CommandLine.h"

#include <cstdlib>

namespace velmora {

std::string CommandLine::usage() {
    return "usage: velmora [options]\n"
           "       velmora library import [--screenshot] FILE...\n"
           "       velmora library list\n"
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

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& args, std::string& error) {
    CommandLine cl;
    auto needValue = [&](size_t& i, const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "library") {
            // A maintenance command: everything after it is its own.
            cl.command.assign(args.begin() + static_cast<long>(i), args.end());
            return cl;
        }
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
        } else if (a == "--camera") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.camera = *v;
        } else if (a == "--intent") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.intent = *v;
        } else if (a == "--screenshot") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.screenshot = *v;
        } else if (a == "--input") {
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.input = *v;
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
        } else if (a.rfind("--", 0) == 0 && cl.intent && a.size() > 2) {
            // Any other option after --intent is a parameter of that intent.
            auto v = needValue(i, a);
            if (!v) return std::nullopt;
            cl.intentParameters[a.substr(2)] = *v;
        } else {
            error = "unknown option \"" + a + "\"";
            return std::nullopt;
        }
    }
    return cl;
}

}  // namespace velmora
