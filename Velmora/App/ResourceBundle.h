#pragma once
#include <string>

#include "kit/foundation/Bundle.h"

namespace velmora {

// Locates the bundle that holds the app's asset catalogue.
class ResourceBundleClass {
public:
    static const kit::Bundle& bundle();
};

// A named image of the app's asset catalogue.
struct ImageResource {
    std::string name;
    const kit::Bundle* bundle;

    // The settings screen's banner.
    static const ImageResource& banner_2__369x167();
};

}  // namespace velmora
