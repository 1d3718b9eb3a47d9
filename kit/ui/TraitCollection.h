#pragma once
#include "kit/graphics/Geometry.h"

namespace kit {

enum class UserInterfaceSizeClass { unspecified, compact, regular };

// The size classes of an interface, as the platform gives them on a phone: upright, compact
// across and regular up and down; on its side, compact up and down, and regular across only on
// the largest phones.
struct TraitCollection {
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::compact;
    UserInterfaceSizeClass verticalSizeClass = UserInterfaceSizeClass::regular;
    bool operator==(const TraitCollection&) const = default;

    static TraitCollection forPhoneOfSize(Size size) {
        TraitCollection t;
        if (size.width > size.height) {
            t.verticalSizeClass = UserInterfaceSizeClass::compact;
            if (size.width >= 896) t.horizontalSizeClass = UserInterfaceSizeClass::regular;
        }
        return t;
    }
};

}  // namespace kit
