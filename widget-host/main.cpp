// velmora-widgets: the phone system's widget host. Loads a widget extension, draws the lock
// screen with its circular widget and its control, and opens the app on a tap.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Signals.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Timer.h"
#include "kit/host/InputPlayer.h"
#include "kit/host/Screenshot.h"
#include "kit/host/WindowHost.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"
#include "kit/widgets/AppLauncher.h"
#include "kit/widgets/LockScreenViewController.h"
#include "kit/widgets/WidgetGallery.h"
#include "kit/widgets/WidgetExtension.h"


namespace {

// Prefixes every error line and is passed to the input player for its messages.
constexpr const char* programName = "velmora-widgets";

// lib/velmora/VelmoraExtension.so in this program's folder or the nearest folder above it (P for an
// installed P/bin/velmora-widgets, the build tree for a built one); else where an installation has it.
std::string defaultExtension() {
    const std::filesystem::path relative = std::filesystem::path("lib") / "velmora" / "VelmoraExtension.so";
    const std::filesystem::path folder = kit::Bundle::programFolder();
    if (auto found = kit::Bundle::findUpwards(folder, relative)) return found->string();
    // With nothing found, the path is still built one folder up, so a missing file shows up later
    // as the extension load's error.
    return (folder.parent_path() / relative).string();
}

// The app beside this program.
std::string defaultApp() {
    const std::filesystem::path folder = kit::Bundle::programFolder();
    // An empty program folder gives the bare name "velmora" instead of a path.
    return folder.empty() ? std::string("velmora") : (folder / "velmora").string();
}

// The parsed command line. extension and app start at their default paths, which are computed each
// time an Options is made.
struct Options {
    std::string extension = defaultExtension();
    std::string app = defaultApp();
    std::optional<std::string> home;
    bool headless = false;
    std::vector<std::string> deviceOverrides;
    std::optional<std::string> screenshot;
    std::optional<std::string> input;
    bool gallery = false;
    bool help = false;
};

std::string usage() {
    return std::string("Usage: ") + programName + " [options]\n" +
           "Draws the phone's lock screen with the extension's circular widget and its control.\n"
           "A tap on the widget opens the app; a tap on the control runs its intent and opens the app with it.\n\n"
           "  --extension FILE      the widget extension library (default: " + defaultExtension() + ")\n" +
           "  --app PROGRAM         the app a tap opens (default: " + defaultApp() + ")\n" +
           "  --home DIR            the app's home folder, passed to the app (else $VELMORA_HOME, else\n"
           "                        ~/.local/share/velmora)\n"
           "  --headless            no window; a tap prints the launch command instead of running it\n"
           "  --device KEY=VALUE    a property of the simulated device (screenWidth, screenHeight, ...)\n"
           "  --screenshot FILE.png write a picture of the lock screen when the host exits\n"
           "  --input FILE          play an input script (tap X Y, wait SECONDS, screenshot PATH, quit, ...)\n"
           "  --gallery             list what the extension offers (kind, family, name, description) and exit\n"
           "  --help                this text\n";
}

// Walks args once. value consumes the next argument and advances i, so "--app x" takes two slots.
// On an error it fills error and returns nullopt. A repeated option overwrites the earlier one,
// except --device, which accumulates. --help does not stop the walk, so a later bad option still
// fails.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            // A value-taking option given last fails, e.g. args {"--app"}: i+1 = 1 >= size 1.
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--headless") o.headless = true;
        else if (a == "--gallery") o.gallery = true;
        else if (a == "--extension") { if (!value(o.extension)) return std::nullopt; }
        else if (a == "--app") { if (!value(o.app)) return std::nullopt; }
        else if (a == "--home") { if (!value(v)) return std::nullopt; o.home = v; }
        else if (a == "--screenshot") { if (!value(v)) return std::nullopt; o.screenshot = v; }
        else if (a == "--input") { if (!value(v)) return std::nullopt; o.input = v; }
        else if (a == "--device") {
            if (!value(v)) return std::nullopt;
            // Only the presence of '=' is checked here; key and value are left to the device load.
            if (v.find('=') == std::string::npos) {
                error = "--device needs KEY=VALUE, not \"" + v + "\"";
                return std::nullopt;
            }
            o.deviceOverrides.push_back(v);
        } else {
            error = "unknown option \"" + a + "\"";
            return std::nullopt;
        }
    }
    return o;
}

// Writes "programName: message" to stderr and returns 2, the status for bad usage or setup.
int fail(const std::string& message) {
    std::cerr << programName << ": " << message << "\n";
    return 2;
}

std::string describeRect(const kit::Rect& r) {
    // Each %g prints at most six significant digits plus an exponent, so four numbers fit; e.g.
    // origin 0,0 and size 76x76 gives "0 0 76 76".
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g %g %g %g", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0], so args holds only the options.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = parse(args, error);
    if (!options) return fail(error + "\nTry '" + std::string(programName) + " --help'.");
    if (options->help) {
        std::cout << usage();
        return 0;
    }
    // The screenshot path is checked up front, so a bad path fails with status 2 before anything
    // loads, not after the whole run.
    if (options->screenshot)
        if (auto problem = kit::checkScreenshotPath(*options->screenshot); !problem.empty())
            return fail("--screenshot " + *options->screenshot + ": " + problem);
    // Home is settled before the device load, which reads from that home folder.
    kit::AppHome::set(kit::AppHome::resolve(options->home));
    if (auto err = kit::SimulatedDevice::shared().load(kit::AppHome::path(), options->deviceOverrides); !err.empty())
        return fail(err);

    // The extension is loaded before anything else runs, so a bad one ends here with status 2.
    auto extension = kit::WidgetExtension::load(options->extension, error);
    if (!extension) return fail(error);
    // Like the system's extension process, the host's resources are the extension's own.
    if (auto resources = extension->bundle()->resourcePath(); !resources.empty())
        kit::Bundle::main().setResourcePath(resources);

    // The whole input script is checked before the host starts.
    std::shared_ptr<kit::InputPlayer> player;
    if (options->input) {
        // The script is parsed against the main screen's size after the device properties are
        // loaded. It reports its own errors to std::cerr, so only the status is returned here.
        player = kit::InputPlayer::load(*options->input, kit::Screen::main().bounds().size, programName, std::cerr);
        if (!player) return 2;
    }

    // Set up before any run loop runs, so a signal during the run ends the loop and the screenshot
    // and exit steps below still happen.
    kit::stopMainRunLoopOnSignals();
    kit::RunLoop::main().adoptCurrentThread();

    if (options->gallery) {
        try {
            // An item with a family prints as a widget with its family name; one without prints as
            // "control KIND".
            for (auto& item : kit::widgetGalleryItems(*extension, kit::Screen::main().bounds().width()))
                kit::print((item.family ? "widget " + item.kind + " " + kit::widgetFamilyName(*item.family)
                                        : "control " + item.kind) +
                           " \"" + item.displayName + "\": " + item.description);
        } catch (const std::exception& e) {
            // Extension code can throw while building its items; this ends the run with status 2
            // instead of letting the exception leave main.
            return fail(std::string("the extension's gallery failed: ") + e.what());
        }
        return 0;
    }

    std::unique_ptr<kit::WindowHost> host;
    // A window opens only when not headless and a display exists. If opening fails, the host is
    // dropped and the run continues headless.
    if (!options->headless && kit::WindowHost::displayAvailable()) {
        host = std::make_unique<kit::WindowHost>();
        std::string hostError;
        if (!host->open("Velmora Widgets", hostError)) {
            std::cerr << programName << ": cannot open a window (" << hostError << "); running headless\n";
            host.reset();
        }
    }

    auto lockScreen = std::make_shared<kit::LockScreenViewController>(extension);
    // Checked before the launcher and window are made, since without a circular widget there is
    // nothing to draw.
    if (!lockScreen->widget()) return fail("the extension offers no widget for the circular lock-screen slot");
    kit::AppLauncher launcher(options->app, kit::AppHome::path(),
                              host ? kit::AppLauncher::Mode::run : kit::AppLauncher::Mode::print);
    // Captures launcher by reference; it lives in main until _Exit, so it outlives any tap.
    lockScreen->openApp = [&launcher](const kit::AppOpenRequest& request) { launcher.open(request); };
    lockScreen->reportFailure = [](const std::string& message) { std::cerr << programName << ": " << message << "\n"; };

    auto window = kit::Window::make();
    window->setRootViewController(lockScreen);
    window->makeKeyAndVisible();
    // The timeline loads after the window is visible; a reload error ends with status 2.
    if (auto err = lockScreen->reloadTimeline(); !err.empty()) return fail(err);

    kit::print("widget " + lockScreen->widget()->kind() + " (accessoryCircular) at " +
               describeRect(lockScreen->widgetSlotFrame()));
    if (auto* control = lockScreen->control())
        kit::print("control " + control->kind() + " \"" + control->content().label().title + "\" at " +
                   describeRect(lockScreen->controlButtonFrame()));

    // Repeats every second to reap the children the launcher started, and is invalidated once the
    // run returns.
    auto reaper = kit::Timer::scheduledTimer(1.0, true, [&launcher](kit::Timer&) { launcher.reapChildren(); });
    if (player) player->start();
    // With a window, the host's run gives the status. Headless, the main run loop runs until it is
    // stopped and the status is 0.
    int status = host ? host->run() : (kit::RunLoop::main().run(), 0);
    reaper->invalidate();
    if (options->screenshot) {
        std::string shotError;
        if (!kit::saveScreenshot(*options->screenshot, shotError)) {
            std::cerr << programName << ": could not write the screenshot " << *options->screenshot << ": " << shotError
                      << "\n";
            // A failed screenshot turns a success into 1 but keeps any earlier nonzero status.
            if (status == 0) status = 1;
        }
    }
    // A screenshot the script asked for and did not get is a failed run.
    if (player) {
        // Finished before failedScreenshots is read, so the count covers the whole script.
        player->finishWriting();
        if (player->failedScreenshots() > 0 && status == 0) status = 1;
    }
    // Flushed by hand because _Exit does not flush stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    // Extension code stays loaded to the end; leave without running its static destructors.
    std::_Exit(status);
}
