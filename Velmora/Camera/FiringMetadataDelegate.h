#pragma once
#include "kit/imageio/ImageProperties.h"

namespace velmora {

// How the still-photo delegate hands the metadata of a still to the camera screen.
class FiringMetadataDelegate {
public:
    virtual ~FiringMetadataDelegate() = default;
    virtual void fireMetadata(const kit::ImageProperties& metadata) = 0;
};

}  // namespace velmora
