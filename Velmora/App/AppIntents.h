#pragma once
#include "kit/intents/AppIntent.h"

namespace velmora {

// The app's two intents. The widget extension compiles these same definitions, so that the
// system hands a run of either to the app under the same type names.

// "Open Velmora": opens the app and tells the camera screen.
class OpenVelmoraIntentWidget : public kit::AppIntent {
public:
    static constexpr const char* typeName = "OpenVelmoraIntentWidget";
    std::string title() const override { return "Open Velmora"; }
    bool openAppWhenRun() const override { return true; }
    kit::IntentResult perform() override;
};

// "Set Exposure Time": opens the app and sets the camera's exposure time.
class OpenVelmoraIntentWithTime : public kit::AppIntent {
public:
    static constexpr const char* typeName = "OpenVelmoraIntentWithTime";
    OpenVelmoraIntentWithTime();
    std::string title() const override { return "Set Exposure Time"; }
    bool openAppWhenRun() const override { return true; }
    std::vector<kit::IntentParameterBase*> parameters() override { return {&exposureTime}; }
    kit::IntentResult perform() override;

    kit::IntegerIntentParameter exposureTime;
};

// Declares both intents to the system under their type names.
void declareAppIntents();

}  // namespace velmora
