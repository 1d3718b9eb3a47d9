/*
 * Wires a photo library's deletion confirmation to an alert on the main thread, which answers
 * through the library's callback with the user's choice.
 */
#include "kit/host/DeletionConfirmationDialog.h"

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

namespace kit {

void installDeletionConfirmationDialog(PhotoLibrary& library) {
    // Only the count of assets is kept; the assets themselves are not passed on.
    library.setDeletionConfirmation([](const std::vector<AssetPtr>& assets, std::function<void(bool)> answer) {
        size_t count = assets.size();
        // The library asks from its own queue; the dialog lives on the main thread.
        DispatchQueue::main().async([count, answer] {
            Window* window = Window::keyWindow();
            ViewController* top = window ? window->topViewController() : nullptr;
            // With no key window, no top controller, or one being dismissed, the simulated
            // device's "confirmDeletion" flag answers instead.
            if (!top || top->isBeingDismissed()) return answer(SimulatedDevice::shared().flag("confirmDeletion"));
            const std::string app = "\u201c" + SystemSettings::shared().appName + "\u201d";
            // One asset reads "this photo", and three read "these 3 photos".
            std::string what = count == 1 ? "this photo" : "these " + std::to_string(count) + " photos";
            auto alert = AlertController::make("Allow " + app + " to delete " + what + "?", std::nullopt,
                                               AlertControllerStyle::alert);
            // Each button answers with its own value: the cancel action gives false, the
            // destructive one true.
            alert->addAction(AlertAction::make("Don\u2019t Allow", AlertActionStyle::cancel, [answer](AlertAction&) { answer(false); }));
            alert->addAction(AlertAction::make("Delete", AlertActionStyle::destructive, [answer](AlertAction&) { answer(true); }));
            top->present(alert, true);
        });
    });
}

}  // namespace kit
