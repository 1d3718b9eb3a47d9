/*
 * Builds the control's configuration: a button that runs the open-app intent by its type name,
 * with a title and icon, plus the name and description shown for it.
 */
#include "widget-extension/PerformActionButton.h"

#include "Velmora/App/AppIntents.h"

namespace velmora::extension {

kit::StaticControlConfiguration PerformActionButton::body() const {
    return kit::StaticControlConfiguration(
               kind, kit::ControlButton::running<OpenVelmoraIntentWidget>(OpenVelmoraIntentWidget::typeName,
                                                                         {"Open Velmora", "velmora_icon_new"}))
        .displayName("Open Velmora")
        .description("This control opens Velmora");
}

}  // namespace velmora::extension
