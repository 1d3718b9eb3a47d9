#pragma once
#include <memory>
#include <vector>

#include "kit/imaging/CIImage.h"
#include "kit/vision/VNRequest.h"

namespace kit {

// Performs image-analysis requests on one image (here the reference of a registration).
//
// Registration keeps what depends only on the reference (its luminance pyramid, gradients and
// the like) in a small process-wide cache keyed on the reference image's identity (its recipe),
// together with the last estimate, which starts the next registration onto the same reference.
// A registration against a new reference, e.g. the first frame of a new exposure, builds a new
// entry. The cache never changes results' validity: every estimate passes the same checks.
class VNImageRequestHandler {
public:
    VNImageRequestHandler(CIImage image, VNImageOption options = {});
    static std::shared_ptr<VNImageRequestHandler> initWithCIImage(CIImage image, VNImageOption options = {}) {
        return std::make_shared<VNImageRequestHandler>(std::move(image), std::move(options));
    }

    // Performs the requests in order, synchronously. Returns false and fills `error` (when given)
    // if a request could not be performed (unreadable or mismatched images, an unsupported
    // request); that request then has no results. A request that finds nothing is not an error.
    bool performRequests(const std::vector<std::shared_ptr<VNRequest>>& requests, VNError* error = nullptr);

    const CIImage& image() const { return image_; }

private:
    CIImage image_;
    VNImageOption options_;
};

// Error codes.
enum VNErrorCode { VNErrorInvalidImage = 8, VNErrorInvalidOperation = 12, VNErrorUnsupportedRequest = 19 };

}  // namespace kit
