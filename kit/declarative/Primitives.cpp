// The leaf views (text, images, colours, shapes, spacers) and the geometry reader.
#include <algorithm>
#include <cmath>

#include "kit/declarative/Node.h"
#include "kit/declarative/Views.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit::declarative {

namespace {

// Picks the colour for text and system-image tints. An explicit foreground colour in the
// environment wins. Otherwise a dark scheme gets white and every other scheme gets black.
Color defaultForeground(const EnvironmentValues& e) {
    if (e.foregroundColor) return *e.foregroundColor;
    return e.colorScheme == ColorScheme::dark ? Color::whiteColor() : Color::black();
}

// What a text measured to at given widths, kept from one evaluation to the next while the text
// and its font stay the same (laying text out is the costliest part of an evaluation).
struct TextMeasurements {
    std::string text;
    Font font;
    // Each pair holds the width looked up (0 when there is no finite width) and the rounded-up
    // size measured there. TextNode::measure stores at most 16 of them.
    std::vector<std::pair<double, Size>> sizes;
};

// Measures through the shared TextMeasurements before asking the label to lay out. A width already
// seen, in this evaluation or an earlier one with the same text and font, costs only a lookup.
class TextNode : public Node {
public:
    std::shared_ptr<kit::Label> label;
    std::shared_ptr<TextMeasurements> measurements;
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        label->setFrame(frame_);
        into.push_back(label);
    }

protected:
    Size measure(ProposedSize p) override {
        // A missing or infinite width is looked up and measured as width 0. A finite width is
        // clamped to at least 1, so proposals of 0 and 0.4 both measure at width 1, not 0.
        double w = p.width && std::isfinite(*p.width) ? std::max(1.0, *p.width) : 0;
        // The comparison is exact, so only the very same width hits the cache.
        for (auto& [width, size] : measurements->sizes)
            if (width == w) return size;
        Size s = label->textSize(w);
        // Rounds up to whole points: a text reported as 120.3 by 20.1 takes 121 by 21, so its
        // frame is never smaller than what the label reported.
        Size out{std::ceil(s.width), std::ceil(s.height)};
        // Widths past the 16th are still measured but not stored, which keeps the linear lookup
        // short.
        if (measurements->sizes.size() < 16) measurements->sizes.emplace_back(w, out);
        return out;
    }
};

class TextElement : public Element {
public:
    explicit TextElement(std::string text) : text_(std::move(text)) {}
    // The label is found by path plus "@text", so the text at the same place in the tree reuses
    // one label across evaluations. Text and font are set only when they differ; the colour is set
    // every time.
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<TextNode>();
        node->label = context.host->view<kit::Label>(context.path + "@text", [] {
            auto l = kit::Label::make();
            l->setNumberOfLines(0);
            l->setLineBreakMode(LineBreakMode::byWordWrapping);
            return l;
        });
        // Without a font in the environment, text uses the 17-point system font.
        Font f = context.environment.font.value_or(Font::systemFont(17));
        if (node->label->text() != text_) node->label->setText(text_);
        if (!(node->label->font() == f)) node->label->setFont(f);
        node->label->setTextColor(defaultForeground(context.environment));
        // The slot lives at this path across evaluations. Casting an empty slot gives null, which
        // takes the same branch as a changed text or font: a fresh, empty cache replaces the old
        // one, whose sizes no longer apply.
        auto& kept = context.host->keep(context.path, "text");
        auto m = std::static_pointer_cast<TextMeasurements>(kept);
        if (!m || m->text != text_ || !(m->font == f)) {
            m = std::make_shared<TextMeasurements>(TextMeasurements{text_, f, {}});
            kept = m;
        }
        node->measurements = m;
        return node;
    }

private:
    std::string text_;
};

// A non-resizable image takes its natural size whatever it is offered. A resizable one takes the
// whole proposal, or with fit, the largest size with the image's proportions inside it.
class ImageNode : public Node {
public:
    std::shared_ptr<kit::ImageView> imageView;
    bool resizable = false;
    std::optional<declarative::Image::ContentMode> mode;
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        imageView->setFrame(frame_);
        into.push_back(imageView);
    }

protected:
    Size measure(ProposedSize p) override {
        auto& image = imageView->image();
        // With no image loaded, the natural size is 0 by 0.
        Size s = image ? image->size() : Size{0, 0};
        if (!resizable) return s;
        // A dimension left unspecified by the proposal falls back to the image's own.
        double w = lengthOr(p.width, s.width), h = lengthOr(p.height, s.height);
        // Fit scales uniformly by the smaller ratio. A 100 by 50 image offered 300 by 300 scales
        // by min(3, 6) = 3 and takes 300 by 150. The checks on the natural size avoid dividing by
        // zero for an empty image.
        if (mode == declarative::Image::ContentMode::fit && s.width > 0 && s.height > 0) {
            double k = std::min(w / s.width, h / s.height);
            return {s.width * k, s.height * k};
        }
        // Fill and plain resizable both take the whole proposal. Fill's overflow is handled by
        // clipping in build.
        return {w, h};
    }
};

class ImageElement : public Element {
public:
    ImageElement(std::string name, bool system, bool resizable, std::optional<declarative::Image::ContentMode> mode)
        : name_(std::move(name)), system_(system), resizable_(resizable), mode_(mode) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<ImageNode>();
        node->resizable = resizable_;
        node->mode = mode_;
        node->imageView = context.host->view<kit::ImageView>(context.path + "@image", [] { return kit::ImageView::make(); });
        auto& iv = *node->imageView;
        // The image is loaded only when none is set or its name differs, so the same name across
        // evaluations keeps the image already shown.
        if (!iv.image() || iv.image()->name() != name_)
            iv.setImage(system_ ? kit::Image::systemNamed(name_) : kit::Image::named(name_));
        using M = declarative::Image::ContentMode;
        // A non-resizable image is centred at its natural size. Fill and fit keep the aspect
        // ratio, and resizable with no ratio stretches to the frame.
        iv.setContentMode(!resizable_ ? ContentMode::center
                          : mode_ == M::fill ? ContentMode::scaleAspectFill
                          : mode_ == M::fit  ? ContentMode::scaleAspectFit
                                             : ContentMode::scaleToFill);
        // Only fill draws past the frame, so only fill clips.
        iv.setClipsToBounds(mode_ == M::fill);
        // Only system images take the foreground colour, as a tint.
        if (system_) iv.setTintColor(defaultForeground(context.environment));
        return node;
    }

private:
    std::string name_;
    bool system_, resizable_;
    std::optional<declarative::Image::ContentMode> mode_;
};

enum class ShapeKind { rectangle, roundedRectangle, circle, capsule };

// Draws every kind with one plain view. Circles and capsules become corner radii, a fill becomes
// the background colour and a stroke becomes the layer border.
class ShapeNode : public Node {
public:
    ShapeKind kind = ShapeKind::rectangle;
    double radius = 0;
    std::optional<Color> fill;
    Color strokeColor;
    double lineWidth = 0;
    std::shared_ptr<kit::View> view;
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        Rect r = frame_;
        double corner = radius;
        // A circle takes the largest square centred in the frame. A 100 by 60 frame gives a 60 by
        // 60 square 20 points in from the left, with radius 30.
        if (kind == ShapeKind::circle) {
            double d = std::min(r.size.width, r.size.height);
            r = {r.origin.x + (r.size.width - d) / 2, r.origin.y + (r.size.height - d) / 2, d, d};
            corner = d / 2;
        } else if (kind == ShapeKind::capsule) {
            // Half the shorter side rounds both short ends completely.
            corner = std::min(r.size.width, r.size.height) / 2;
        } else if (kind == ShapeKind::rectangle) {
            // A plain rectangle ignores any radius; only a rounded rectangle keeps it.
            corner = 0;
        }
        // A stroke is centred on the shape's outline: half of it lies outside.
        if (!fill && lineWidth > 0) {
            double h = lineWidth / 2;
            // For lineWidth 4, the frame grows by 2 on every side and the radius by 2, so a border
            // drawn inside the enlarged bounds sits centred on the original outline.
            r = {r.origin.x - h, r.origin.y - h, r.size.width + lineWidth, r.size.height + lineWidth};
            corner += h;
        }
        view->setFrame(r);
        view->setBackgroundColor(fill);
        view->layer()->setCornerRadius(corner);
        // A filled shape never draws a border, even with a line width.
        view->layer()->setBorderWidth(fill ? 0 : lineWidth);
        view->layer()->setBorderColor(strokeColor);
        // Shapes are decoration and take no touches themselves.
        view->setUserInteractionEnabled(false);
        into.push_back(view);
    }

protected:
    // A shape takes whatever it is offered, and 10 points along a dimension left unspecified.
    Size measure(ProposedSize p) override { return {lengthOr(p.width, 10), lengthOr(p.height, 10)}; }
};

class ShapeElement : public Element {
public:
    ShapeElement(ShapeKind kind, double radius, std::optional<Color> fill, Color stroke, double lineWidth)
        : kind_(kind), radius_(radius), fill_(fill), stroke_(stroke), lineWidth_(lineWidth) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<ShapeNode>();
        node->kind = kind_;
        node->radius = radius_;
        node->fill = fill_;
        node->strokeColor = stroke_;
        node->lineWidth = lineWidth_;
        // The view is found by path plus "@shape", so the same shape position reuses one view
        // across evaluations.
        node->view = context.host->view<kit::View>(context.path + "@shape", [] { return kit::View::make(); });
        return node;
    }

private:
    ShapeKind kind_;
    double radius_;
    std::optional<Color> fill_;
    Color stroke_;
    double lineWidth_;
};

class SpacerNode : public Node {
public:
    std::optional<Axis> axis;
    double minLength = 0;
    bool isSpacer() const override { return true; }

protected:
    Size measure(ProposedSize p) override {
        // Within a stack, a spacer offered 0 and then infinity along the axis returns minLength
        // and then infinity, so allocate ranks it as the most flexible child.
        double w = std::max(minLength, lengthOr(p.width, minLength));
        double h = std::max(minLength, lengthOr(p.height, minLength));
        if (p.width && std::isinf(*p.width)) w = *p.width;
        if (p.height && std::isinf(*p.height)) h = *p.height;
        // Inside a stack, a spacer takes no room across the axis, so it never makes an HStack
        // taller or a VStack wider. Without a stack axis, it sizes in both dimensions.
        if (axis == Axis::horizontal) return {w, 0};
        if (axis == Axis::vertical) return {0, h};
        return {w, h};
    }
};

class SpacerElement : public Element {
public:
    explicit SpacerElement(double minLength) : minLength_(minLength) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<SpacerNode>();
        node->axis = context.stackAxis;
        node->minLength = minLength_;
        return node;
    }

private:
    double minLength_;
};

// Builds its content only once placed, when its final size is known. The closure runs inside an
// Evaluation for this path, so states and the environment it reads resolve here.
class GeometryReaderNode : public ContainerNode {
public:
    BuildContext context;
    std::function<View(Size)> content;
    void place(Rect frame) override {
        Node::place(frame);
        View v;
        {
            // The evaluation covers only the closure call and has ended before the returned view
            // is built.
            Evaluation evaluation(context.host, context.path, context.environment);
            v = content(frame.size);
        }
        // The content is rebuilt at each place, so placing this node again replaces the earlier
        // content.
        children.clear();
        children.push_back(context.child(0).build(v));
        Size s = children[0]->sizeThatFits(ProposedSize::of(frame.size));
        // The content is offered the whole frame and placed at its top-left corner with the size
        // it takes, not centred.
        children[0]->place({frame.origin, s});
    }

protected:
    // Like a shape, the reader takes the whole offer (10 along an unspecified dimension), because
    // its content does not exist yet when it is measured.
    Size measure(ProposedSize p) override { return {lengthOr(p.width, 10), lengthOr(p.height, 10)}; }
};

class GeometryReaderElement : public Element {
public:
    explicit GeometryReaderElement(std::function<View(Size)> content) : content_(std::move(content)) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<GeometryReaderNode>();
        node->context = context;
        node->content = content_;
        return node;
    }

private:
    std::function<View(Size)> content_;
};

}  // namespace

View Text(std::string text) { return View(std::make_shared<TextElement>(std::move(text))); }

Image Image::system(std::string name) {
    Image i(std::move(name));
    i.system_ = true;
    return i;
}

// Each modifier returns a changed copy and leaves the receiver as it was.
Image Image::resizable() const {
    Image i = *this;
    i.resizable_ = true;
    return i;
}

Image Image::aspectRatio(ContentMode mode) const {
    Image i = *this;
    i.mode_ = mode;
    return i;
}

Image::operator View() const { return View(std::make_shared<ImageElement>(name_, system_, resizable_, mode_)); }

// A colour is a filled rectangle with a clear, zero-width stroke.
View ColorView(Color color) { return View(std::make_shared<ShapeElement>(ShapeKind::rectangle, 0, color, Color::clear(), 0)); }

Shape Shape::rectangle() { return {}; }

Shape Shape::roundedRectangle(double cornerRadius) {
    Shape s;
    s.kind_ = Kind::roundedRectangle;
    s.radius_ = cornerRadius;
    return s;
}

Shape Shape::circle() {
    Shape s;
    s.kind_ = Kind::circle;
    return s;
}

Shape Shape::capsule() {
    Shape s;
    s.kind_ = Kind::capsule;
    return s;
}

View Shape::fill(Color color) const {
    // The cast maps Shape::Kind to ShapeKind by underlying value, so the two enums must list their
    // cases in the same order.
    return View(std::make_shared<ShapeElement>(static_cast<ShapeKind>(kind_), radius_, color, Color::clear(), 0));
}

View Shape::stroke(Color color, double lineWidth) const {
    // Passing no fill is what makes ShapeNode draw the border instead of a background.
    return View(std::make_shared<ShapeElement>(static_cast<ShapeKind>(kind_), radius_, std::nullopt, color, lineWidth));
}

View Spacer(double minLength) { return View(std::make_shared<SpacerElement>(minLength)); }

View GeometryReader(std::function<View(Size)> content) {
    return View(std::make_shared<GeometryReaderElement>(std::move(content)));
}

// Makes one dot per page, and only the dot whose index equals `selected` is drawn in activeColor.
// With no selection, or one out of range, every dot is inactive. A count of 0 or less gives an
// empty HStack.
View PageDots(int count, std::optional<int> selected, Color activeColor, Color inactiveColor, double diameter, double spacing) {
    std::vector<View> dots;
    for (int i = 0; i < count; ++i)
        dots.push_back(Shape::circle().fill(selected == i ? activeColor : inactiveColor).frame(diameter, diameter));
    return HStack(std::move(dots), VerticalAlignment::center, spacing);
}

}  // namespace kit::declarative
