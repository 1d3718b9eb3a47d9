#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/imaging/CIImage.h"
#include "kit/vision/VNObservation.h"

namespace kit {

// Options of an image or a request (none are recognised; kept for the calls' shape).
using VNImageOption = std::map<std::string, std::string>;

// An error that performing requests reports.
struct VNError {
    int code = 0;
    std::string localizedDescription;
};

class VNRequest;
using VNRequestCompletionHandler = std::function<void(VNRequest& request, const VNError* error)>;

// An image-analysis request. A handler performs it; afterwards `results()` holds what it found
// (empty when nothing was found or performing failed). The completion handler, when there is one,
// runs on the performing thread after the results are set.
class VNRequest {
public:
    virtual ~VNRequest() = default;
    const std::vector<std::shared_ptr<VNObservation>>& results() const { return results_; }
    const VNRequestCompletionHandler& completionHandler() const { return completionHandler_; }

    // Internal, for handlers.
    void setResults(std::vector<std::shared_ptr<VNObservation>> results) { results_ = std::move(results); }

protected:
    explicit VNRequest(VNRequestCompletionHandler handler) : completionHandler_(std::move(handler)) {}

private:
    std::vector<std::shared_ptr<VNObservation>> results_;
    VNRequestCompletionHandler completionHandler_;
};

// A request about a second image (the targeted image) relative to the handler's image.
class VNTargetedImageRequest : public VNRequest {
public:
    const CIImage& targetedImage() const { return targeted_; }
    const VNImageOption& options() const { return options_; }

protected:
    VNTargetedImageRequest(CIImage targeted, VNImageOption options, VNRequestCompletionHandler handler)
        : VNRequest(std::move(handler)), targeted_(std::move(targeted)), options_(std::move(options)) {}

private:
    CIImage targeted_;
    VNImageOption options_;
};

class VNImageRegistrationRequest : public VNTargetedImageRequest {
protected:
    using VNTargetedImageRequest::VNTargetedImageRequest;
};

// Estimates the homography that maps the targeted (floating) image onto the handler's (reference)
// image. Its results are VNHomographicImageAlignmentObservation objects: one, or none when the two
// images cannot be registered (no usable detail, too little overlap, an implausible motion).
class VNHomographicImageRegistrationRequest : public VNImageRegistrationRequest {
public:
    static std::shared_ptr<VNHomographicImageRegistrationRequest> initWithTargetedCIImage(
        CIImage targetedImage, VNImageOption options = {}, VNRequestCompletionHandler completionHandler = nullptr) {
        return std::shared_ptr<VNHomographicImageRegistrationRequest>(new VNHomographicImageRegistrationRequest(
            std::move(targetedImage), std::move(options), std::move(completionHandler)));
    }

private:
    VNHomographicImageRegistrationRequest(CIImage targeted, VNImageOption options, VNRequestCompletionHandler handler)
        : VNImageRegistrationRequest(std::move(targeted), std::move(options), std::move(handler)) {}
};

}  // namespace kit
