#pragma once
#include <memory>

#include "kit/ui/View.h"

namespace velmora {

// A container that keeps itself circular: after each layout its corner radius is half its height.
class CircularContainerView : public kit::View {
public:
    static std::shared_ptr<CircularContainerView> make(kit::Rect frame = {}) {
        return std::make_shared<CircularContainerView>(frame);
    }
    explicit CircularContainerView(kit::Rect frame = {}) : kit::View(frame) {}
    void layoutSubviews() override;
};

}  // namespace velmora
