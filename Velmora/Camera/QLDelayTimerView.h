#pragma once
#include <memory>

#include "kit/ui/Coder.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace velmora {

// The self-timer overlay: a dark panel with the accent title "Keep Steady!" at the top and the
// countdown digit below the centre, whose text the camera screen sets while counting down. Only
// built in code. Main thread only.
class QLDelayTimerView : public kit::View {
public:
    static std::shared_ptr<QLDelayTimerView> make(kit::Rect frame = {}) { return std::make_shared<QLDelayTimerView>(frame); }
    // Unarchiving is not supported: stops the app with "init(coder:) has not been implemented".
    [[noreturn]] static std::shared_ptr<QLDelayTimerView> make(const kit::Coder& coder);
    explicit QLDelayTimerView(kit::Rect frame = {});

    std::shared_ptr<kit::Label> title = kit::Label::make();
    std::shared_ptr<kit::Label> timer = kit::Label::make();

private:
    void setupTitleLabel();
    void setupTimerLabel();
};

}  // namespace velmora
