#pragma once
#include <memory>
#include <string>
#include <utility>

#include "kit/graphics/Color.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationItem.h"

namespace velmora {

// A round, blurred 52-point bar button showing a system symbol (16.5 points, medium) in `tint`.
// Returns the item (whose custom view is the circular container) and the button inside it, which
// the caller gives its menu or action.
std::pair<std::shared_ptr<kit::BarButtonItem>, std::shared_ptr<kit::Button>> makeBlurredBarButton(const std::string& symbol,
                                                                                              kit::Color tint);

}  // namespace velmora
