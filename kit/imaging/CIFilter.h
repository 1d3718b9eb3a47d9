#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/imaging/CIImage.h"
#include "kit/imaging/CIVector.h"

namespace kit {

// A named image operation with parameters. Supported filters:
//   "CIPerspectiveTransform": "inputImage" and four CIVector points "inputTopLeft",
//   "inputTopRight", "inputBottomRight", "inputBottomLeft". The output maps the corners of the
//   input's extent (top-left = (minX, maxY), …) onto those points by a projective transform;
//   its extent is the bounding box of the four points.
class CIFilter {
public:
    // nullptr for an unknown name.
    static std::shared_ptr<CIFilter> filterWithName(const std::string& name);

    const std::string& name() const { return name_; }
    void setValue(const CIVector& value, const std::string& key);
    void setValue(const CIImage& image, const std::string& key);  // key "inputImage"
    std::optional<CIVector> vectorForKey(const std::string& key) const;
    // The result, or none when a parameter is missing or the points are degenerate.
    std::optional<CIImage> outputImage() const;

private:
    std::string name_;
    std::optional<CIImage> input_;
    std::map<std::string, CIVector> vectors_;
};

}  // namespace kit
