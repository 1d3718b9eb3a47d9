#pragma once
#include "kit/widgets/WidgetBundle.h"

namespace velmora::extension {

// The extension's entry: the lock-screen widget, then the control.
class TWidgetBundle : public kit::WidgetBundle {
public:
    std::vector<kit::WidgetBundleItem> body() const override;
    std::filesystem::path resourcePath() const override;
};

}  // namespace velmora::extension
