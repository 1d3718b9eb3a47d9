#pragma once
#include <memory>
#include <vector>

#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"

namespace kit {

// The four constraints that make `view`'s top, bottom, leading and trailing edges those of
// `other` (not yet active; pass them to LayoutConstraint::activate).
inline std::vector<std::shared_ptr<LayoutConstraint>> constraintsPinningEdges(View& view, View& other) {
    return {view.topAnchor().constraintEqualTo(other.topAnchor()),
            view.bottomAnchor().constraintEqualTo(other.bottomAnchor()),
            view.leadingAnchor().constraintEqualTo(other.leadingAnchor()),
            view.trailingAnchor().constraintEqualTo(other.trailingAnchor())};
}

}  // namespace kit
