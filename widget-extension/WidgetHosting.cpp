/*
 * Hosts a widget's declarative view. The family travels down through the environment under
 * widgetFamilyKey, and the background colour travels up as a preference. hostWidgetView joins both
 * around one hosting controller.
 */
#include "widget-extension/WidgetHosting.h"

#include "kit/declarative/HostingController.h"
#include "kit/widgets/WidgetConfiguration.h"

namespace velmora::extension {

namespace kd = kit::declarative;

kit::WidgetFamily environmentWidgetFamily() {
    return kd::currentEnvironment().value<kit::WidgetFamily>(widgetFamilyKey).value_or(kit::WidgetFamily::systemSmall);
}

kd::View containerBackground(kd::View content, kit::Color color) {
    return content.preference<ContainerBackgroundKey>(color);
}

std::shared_ptr<kit::View> hostWidgetView(kd::View view, const kit::WidgetEnvironment& environment) {
    // Shared with the preference callback, which may write to it during update.
    auto background = std::make_shared<std::optional<kit::Color>>();
    auto hosting = std::make_shared<kd::HostingController>(
        view.onPreferenceChange<ContainerBackgroundKey>([background](const std::optional<kit::Color>& c) { *background = c; }));
    hosting->environment().custom[widgetFamilyKey] = environment.widgetFamily;
    auto content = hosting->view();
    content->setFrame(kit::Rect{0, 0, environment.displaySize.width, environment.displaySize.height});
    // Evaluated once here, so the preference callback has already filled background before the
    // next line reads it.
    hosting->update();
    return std::make_shared<kit::WidgetContainerView>(content, *background, hosting);
}

}  // namespace velmora::extension
