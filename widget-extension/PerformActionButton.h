#pragma once
#include "kit/widgets/ControlConfiguration.h"

namespace velmora::extension {

// The control that runs "Open Velmora".
class PerformActionButton : public kit::ControlWidget {
public:
    static constexpr const char* kind = "com.velmora.velmora.performActionButton";
    kit::StaticControlConfiguration body() const override;
};

}  // namespace velmora::extension
