#pragma once
#include <memory>

#include "kit/ui/Toolbar.h"

namespace velmora {

// A toolbar that can let every touch fall through to what lies under it (the grid), its own
// items included, while `isPassthroughEnabled` is set.
class PassthroughToolbar : public kit::Toolbar {
public:
    static std::shared_ptr<PassthroughToolbar> make() { return std::make_shared<PassthroughToolbar>(); }
    bool isPassthroughEnabled = false;
    kit::View* hitTest(kit::Point point) override;
};

}  // namespace velmora
