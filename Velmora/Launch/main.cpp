// The velmora executable: the app (in a window or headless) and its maintenance commands.
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>

#include "Velmora/App/AppDelegate.h"
#include "Velmora/App/AppIntents.h"
#include "Velmora/App/CommandLine.h"
#include "Velmora/Launch/HeadlessExposure.h"
#include "Velmora/App/LibraryCommand.h"
#include "Velmora/Launch/SceneDelegate.h"
#include "kit/capture/FrameSource.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Signals.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/host/AppleIDSheet.h"
#include "kit/host/InputPlayer.h"
#include "kit/host/InputScript.h"
#include "kit/host/Screenshot.h"
#include "kit/host/DeletionConfirmationDialog.h"
#include "kit/host/WindowHost.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/intents/AppIntent.h"
#include "kit/intents/IntentInbox.h"
#include "kit/ui/Application.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

namespace {

// A usage error: what was wrong, then how the program is used.
int failUsage(const std::string& message) {
    std::cerr << "velmora: " << message << "\n\n" << velmora::CommandLine::usage();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The metadata library must be set up before any thread uses it.
    kit::initializeImageMetadata();
    // The intents are declared first: their parameters are options of the command line.
    velmora::declareAppIntents();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto cl = velmora::CommandLine::parse(args, error);
    if (!cl) return failUsage(error);
    if (cl->help) {
        std::cout << velmora::CommandLine::usage();
        return 0;
    }
    // A screenshot goes only to a new path or over a regular file, never over a device or a folder.
    if (cl->screenshot)
        if (auto problem = kit::checkScreenshotPath(*cl->screenshot); !problem.empty())
            return failUsage("--screenshot " + kit::printable(*cl->screenshot) + ": " + kit::printable(problem));

    // Everything the intent needs is checked before the app starts.
    std::shared_ptr<kit::AppIntent> intent;
    if (cl->intent) {
        intent = kit::IntentRegistry::shared().make(*cl->intent, cl->intentParameters, error);
        if (!intent) return failUsage(error);
    }

    kit::AppHome::set(kit::AppHome::resolve(cl->home));
    std::vector<std::string> overrides = cl->deviceOverrides;
    if (cl->camera) overrides.push_back("camera=" + *cl->camera);
    if (auto err = kit::SimulatedDevice::shared().load(kit::AppHome::path(), overrides); !err.empty())
        return failUsage(err);
    kit::UserDefaults::standard();  // read (and, if damaged, set aside) before anything uses it

    if (!cl->command.empty()) return velmora::runLibraryCommand(std::vector<std::string>(cl->command.begin() + 1, cl->command.end()));

    // A camera that cannot deliver frames stops here, not after the app has waited for frames.
    if (auto problem = kit::checkCameraSource(kit::SimulatedDevice::shared().text("camera")); !problem.empty()) {
        std::cerr << "velmora: camera: " << problem << "\n";
        return 2;
    }

    // The whole input script is checked before the app starts: a faulty line stops here.
    std::shared_ptr<kit::InputPlayer> player;
    if (cl->input) {
        player = kit::InputPlayer::load(*cl->input, kit::Screen::main().bounds().size, "velmora", std::cerr);
        if (!player) return 2;
    }

    kit::stopMainRunLoopOnSignals();
    velmora::registerAppClasses();
    velmora::registerSceneClasses();
    velmora::SceneDelegate::skipsOnboarding = cl->expose.has_value();

    // A window when a display is there and not asked to run headless; a scripted exposure is
    // always headless.
    std::unique_ptr<kit::WindowHost> host;
    if (!cl->headless && !cl->expose && kit::WindowHost::displayAvailable()) {
        host = std::make_unique<kit::WindowHost>();
        std::string hostError;
        if (!host->open("Velmora", hostError)) {
            std::cerr << "velmora: cannot open a window (" << hostError << "); running headless\n";
            host.reset();
        } else {
            // In the window the simulated system answers in person: access prompts are dialogs
            // and "Settings" shows the app's settings page.
            kit::SystemSettings::shared().install(true);
            kit::SystemSettings::installAccessPromptDialog();
            // Mail, the in-app browser, Sign in with Apple and share sheets are sheets a person
            // answers; so are deletions.
            kit::SystemSheets::setInteractive(true);
            kit::AppleIDSheetViewController::install();
            kit::installDeletionConfirmationDialog(*kit::PhotoLibrary::shared());
        }
    }

    int status = kit::ApplicationMain(args, std::nullopt, "AppDelegate", [&]() -> int {
        if (intent) kit::runIntent(intent);
        // Intents from outside (the widget host's control) reach this app rather than a second one.
        std::string inboxError;
        auto inbox = kit::IntentInbox::listen(
            kit::IntentInbox::socketPath(kit::AppHome::path()),
            [&host](const kit::IntentRequest& request) -> std::string {
                std::shared_ptr<kit::AppIntent> received;
                if (request.intent) {
                    std::string why;
                    received = kit::IntentRegistry::shared().make(*request.intent, request.parameters, why);
                    if (!received) return why;
                }
                kit::DispatchQueue::main().async([&host, received] {
                    if (host) host->raise();
                    if (received) kit::runIntent(received);
                });
                return "";
            },
            inboxError);
        if (!inbox) std::cerr << "velmora: intents from other programs will not reach this app: " << inboxError << "\n";
        if (player) player->start();
        int exposeStatus = 0;
        if (cl->expose)
            velmora::runHeadlessExposure(*cl->expose, [&exposeStatus](int s) {
                exposeStatus = s;
                kit::RunLoop::main().stop();
            });
        int runStatus = host ? host->run() : (kit::RunLoop::main().run(), 0);
        if (runStatus == 0) runStatus = exposeStatus;
        // The picture of the screen as the app leaves it, while its window still exists.
        if (cl->screenshot) {
            std::string shotError;
            if (!kit::saveScreenshot(*cl->screenshot, shotError)) {
                std::cerr << "velmora: could not write the screenshot " << *cl->screenshot << ": " << shotError << "\n";
                if (runStatus == 0) runStatus = 1;
            }
        }
        // A screenshot the script asked for and did not get is a failed run.
        if (player) {
            player->finishWriting();
            if (player->failedScreenshots() > 0 && runStatus == 0) runStatus = 1;
        }
        return runStatus;
    });
    // The camera, the frame queue and the library keep worker threads running to the end; leave
    // without tearing down shared state under them (every write to the home folder is atomic).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
