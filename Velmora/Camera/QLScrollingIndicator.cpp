#include "Velmora/Camera/QLScrollingIndicator.h"

#include "Velmora/App/Colors.h"
#include "kit/foundation/Fatal.h"

namespace velmora {

QLScrollingIndicator::QLScrollingIndicator(kit::Rect frame) : kit::ScrollView(frame) {
    setBackgroundColor(kit::Color::clear());
    showsHorizontalScrollIndicator = false;
    showsVerticalScrollIndicator = false;
    bounces = false;
    // One notch of a desktop wheel is one second more or less.
    wheelNotchDistance = ruler::tickSpacing;
}

std::shared_ptr<QLScrollingIndicator> QLScrollingIndicator::make(const kit::Coder&) {
    kit::fatal("init(coder:) has not been implemented");
}

void QLScrollingIndicator::setup(int count) {
    shapeLayer->removeFromSuperlayer();

    const double width = bounds().size.width;
    const double height = bounds().size.height;
    setContentSize(kit::Size{count * ruler::tickSpacing + width, height});

    auto container = kit::ShapeLayer::make();
    for (int i = 0; i <= count; ++i) {
        const bool isLong = i % 4 == 0;
        const double x = width / 2 + ruler::tickSpacing * i;
        kit::BezierPath path;
        path.moveTo({x, height});
        path.addLineTo({x, height - (isLong ? 25 : 15)});
        auto tick = kit::ShapeLayer::make();
        tick->path = path;
        tick->lineCap = kit::LineCap::round;
        tick->lineWidth = 2;
        tick->strokeColor = isLong ? kit::Color::whiteColor() : paletteWhiteDim();
        container->addSublayer(tick);
    }
    shapeLayer = container;
    layer()->addSublayer(shapeLayer);
}

}  // namespace velmora
