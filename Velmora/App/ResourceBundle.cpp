/*
 * Caches the main bundle once, then builds the banner image resource once, pointing at that cached
 * bundle.
 */
#include "Velmora/App/ResourceBundle.h"

namespace velmora {

const kit::Bundle& ResourceBundleClass::bundle() {
    static const kit::Bundle& b = kit::Bundle::main();
    return b;
}

const ImageResource& ImageResource::banner_2__369x167() {
    static const ImageResource resource{"banner_2__369x167", &ResourceBundleClass::bundle()};
    return resource;
}

}  // namespace velmora
