/*
 * Exposes ShapeLayer's stroke range, line width and colours through the layer key-value interface.
 * Copying gives ShapeLayer and GradientLayer their own fields on top of the base layer properties.
 */
#include "kit/ui/ShapeLayer.h"

namespace kit {

std::optional<AnimatableValue> ShapeLayer::valueForKey(const std::string& key) const {
    if (key == "strokeStart") return strokeStart;
    if (key == "strokeEnd") return strokeEnd;
    if (key == "lineWidth") return lineWidth;
    // An unset colour reads as clear, so an animation from no colour starts from a transparent
    // one.
    if (key == "strokeColor") return strokeColor.value_or(Color::clear());
    if (key == "fillColor") return fillColor.value_or(Color::clear());
    return Layer::valueForKey(key);
}

bool ShapeLayer::setValueForKey(const std::string& key, const AnimatableValue& value) {
    // A value of the wrong type for one of these keys falls through to the base layer.
    if (auto d = std::get_if<double>(&value)) {
        if (key == "strokeStart") { strokeStart = *d; return true; }
        if (key == "strokeEnd") { strokeEnd = *d; return true; }
        if (key == "lineWidth") { lineWidth = *d; return true; }
    }
    if (auto c = std::get_if<Color>(&value)) {
        if (key == "strokeColor") { strokeColor = *c; return true; }
        if (key == "fillColor") { fillColor = *c; return true; }
    }
    return Layer::setValueForKey(key, value);
}

std::shared_ptr<Layer> ShapeLayer::makeCopy() const {
    auto c = std::make_shared<ShapeLayer>();
    // Base layer properties come first, then each field of this type.
    copyPropertiesTo(*c);
    c->path = path;
    c->fillColor = fillColor;
    c->strokeColor = strokeColor;
    c->lineWidth = lineWidth;
    c->lineCap = lineCap;
    c->lineJoin = lineJoin;
    c->strokeStart = strokeStart;
    c->strokeEnd = strokeEnd;
    return c;
}

std::shared_ptr<Layer> GradientLayer::makeCopy() const {
    auto c = std::make_shared<GradientLayer>();
    copyPropertiesTo(*c);
    c->colors = colors;
    c->locations = locations;
    c->startPoint = startPoint;
    c->endPoint = endPoint;
    return c;
}

}  // namespace kit
