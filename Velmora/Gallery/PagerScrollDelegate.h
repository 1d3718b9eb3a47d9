#pragma once

namespace velmora {

// How the pager tells the grid which photograph it shows (or is about to show): an index into
// the pager's list.
class PagerScrollDelegate {
public:
    virtual ~PagerScrollDelegate() = default;
    virtual void didScrollToIndex(int index) = 0;
};

}  // namespace velmora
