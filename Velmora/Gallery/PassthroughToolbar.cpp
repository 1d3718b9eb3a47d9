/*
 * Lets every touch fall through the toolbar while isPassthroughEnabled is set.
 */
#include "Velmora/Gallery/PassthroughToolbar.h"

namespace velmora {

kit::View* PassthroughToolbar::hitTest(kit::Point point) {
    if (isPassthroughEnabled) return nullptr;
    return kit::Toolbar::hitTest(point);
}

}  // namespace velmora
