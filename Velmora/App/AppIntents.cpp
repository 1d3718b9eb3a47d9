#include "Velmora/App/AppIntents.h"

#include "Velmora/App/SharedManager.h"

namespace velmora {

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

void declareAppIntents() {
    auto& registry = kit::IntentRegistry::shared();
    registry.declare(OpenVelmoraIntentWidget::typeName, [] { return std::make_unique<OpenVelmoraIntentWidget>(); });
    registry.declare(OpenVelmoraIntentWithTime::typeName, [] { return std::make_unique<OpenVelmoraIntentWithTime>(); });
}

}  // namespace velmora
