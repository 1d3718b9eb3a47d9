#pragma once
#include <memory>
#include <optional>

#include "kit/ui/BezierPath.h"
#include "kit/ui/Layer.h"

namespace kit {

// A layer that draws a path: filled with `fillColor` (black by default; nullopt for none) and
// stroked with `strokeColor` (none by default). `strokeStart`/`strokeEnd` (0…1, animatable) draw
// only that fraction of the path's length.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

    std::optional<BezierPath> path;
    std::optional<Color> fillColor = Color::black();
    std::optional<Color> strokeColor;
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double strokeStart = 0;
    double strokeEnd = 1;

    // Keys: the layer's plus "strokeStart", "strokeEnd", "lineWidth", "strokeColor", "fillColor".
    std::optional<AnimatableValue> valueForKey(const std::string& key) const override;
    bool setValueForKey(const std::string& key, const AnimatableValue& value) override;

protected:
    std::shared_ptr<Layer> makeCopy() const override;
};

// A layer filled with a linear gradient from `startPoint` to `endPoint` (unit coordinates of the
// bounds). `locations` (0…1, one per colour) default to even spacing.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> make() { return std::make_shared<GradientLayer>(); }

    std::vector<Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

protected:
    std::shared_ptr<Layer> makeCopy() const override;
};

}  // namespace kit
