#pragma once
#include "kit/intents/AppIntent.h"

namespace velmora::extension {

// The extension's copies of the app's two intents, under the same type names, so that the
// system hands a run of either to the app.

// "Open Velmora": opens the app.
class OpenVelmoraIntentWidget : public kit::AppIntent {
public:
    static constexpr const char* typeName = "OpenVelmoraIntentWidget";
    std::string title() const override { return "Open Velmora"; }
    bool openAppWhenRun() const override { return true; }
    kit::IntentResult perform() override;
};

// "Set Exposure Time": opens the app with an exposure time.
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

}  // namespace velmora::extension
