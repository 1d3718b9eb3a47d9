/*
 * For example, a 52-point-tall container gets radius 26, so a square one becomes a circle.
 */
#include "Velmora/Gallery/CircularContainerView.h"

namespace velmora {

void CircularContainerView::layoutSubviews() {
    kit::View::layoutSubviews();
    layer()->setCornerRadius(bounds().height() * 0.5);
}

}  // namespace velmora
