/*
 * Performs the extension's two intents: each calls the shared manager's delegate only when one is
 * set, then returns an empty result, and the exposure intent passes on its stepper parameter's
 * value.
 */
#include "widget-extension/AppIntents.h"

#include "widget-extension/SharedManager.h"

namespace velmora::extension {

kit::IntentResult OpenVelmoraIntentWidget::perform() {
    if (auto& d = SharedManager::shared().delegate) d->appOpened();
    return {};
}

OpenVelmoraIntentWithTime::OpenVelmoraIntentWithTime() {
    exposureTime.name = "exposureTime";
    exposureTime.title = "Exposure Time [s]";
    exposureTime.controlStyle = kit::InputControlStyle::stepper;
}

kit::IntentResult OpenVelmoraIntentWithTime::perform() {
    if (auto& d = SharedManager::shared().delegate) d->setExposureTime(exposureTime.value);
    return {};
}

}  // namespace velmora::extension
