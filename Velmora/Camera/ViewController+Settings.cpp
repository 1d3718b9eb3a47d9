/*
 * Hands this screen to MainSettingsUIKit, which presents the settings.
 */
#include "Velmora/Camera/ViewController.h"
#include "Velmora/Settings/MainSettingsUIKit.h"

namespace velmora {

void ViewController::presentSettings() { MainSettingsUIKit::presentSettings(*this); }

}  // namespace velmora
