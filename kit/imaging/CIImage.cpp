/*
 * Builds image recipes as trees of immutable nodes. A source call wraps a pixel buffer or texture,
 * and each geometric call returns a new CIImage whose node points at the node beneath, so derived
 * images share subtrees and no pixels are touched until a render. Consecutive projective
 * transforms collapse into one Transform node that carries the composed forward map and its
 * inverse. Each step recomputes the extent as a bounding box. The perspective filter emits the
 * same Transform node kind, built from a rectangle-to-quad map.
 */
#include "kit/imaging/CIImage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/gpu/MTLTexture.h"
#include "kit/imaging/CIFilter.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

namespace {
using Kind = CIImageNode::Kind;

// One shared node stands for every empty image, so node_ is never null and the accessors
// dereference it without checks.
std::shared_ptr<const CIImageNode> emptyNode() {
    static const auto node = std::make_shared<const CIImageNode>();
    return node;
}

// Bounding box of `r` under `m`; infinite when a corner goes through infinity.
Rect transformedBounds(const Matrix3& m, const Rect& r) {
    Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (auto& c : corners) {
        // Z is the homogeneous denominator at this corner. At or below zero it puts the corner on
        // or behind the line at infinity, where no finite box bounds the image. The negated test
        // also catches NaN.
        double Z = m.m[6] * c.x + m.m[7] * c.y + m.m[8];
        if (!(Z > 0)) return CGRectInfinite();
        Point q = m.apply(c);
        x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
    }
    // Example: a scale by 2 on (0, 0, 10, 5) sends the corners to (0, 0), (20, 0), (20, 10) and
    // (0, 10), giving Rect(0, 0, 20, 10).
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

CIImage::CIImage() : node_(emptyNode()) {}
CIImage::CIImage(std::shared_ptr<const CIImageNode> node) : node_(node ? std::move(node) : emptyNode()) {}

CIImage CIImage::imageWithCVPixelBuffer(std::shared_ptr<PixelBuffer> buffer) {
    if (!buffer) return CIImage();
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::PixelBuffer;
    n->extent = Rect(0, 0, buffer->width(), buffer->height());
    n->buffer = std::move(buffer);
    return CIImage(std::move(n));
}

CIImage CIImage::imageWithMTLTexture(std::shared_ptr<MTLTexture> texture) {
    if (!texture) return CIImage();
    auto f = texture->pixelFormat();
    // Formats outside these three yield the empty image, so a render only meets texture sources it
    // has a fetch for.
    if (f != MTLPixelFormat::RGBA8Unorm && f != MTLPixelFormat::BGRA8Unorm && f != MTLPixelFormat::RGBA32Float)
        return CIImage();
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::Texture;
    n->extent = Rect(0, 0, static_cast<double>(texture->width()), static_cast<double>(texture->height()));
    n->texture = std::move(texture);
    return CIImage(std::move(n));
}

CIImage CIImage::imageBySettingProperties(const ImageProperties& properties) const {
    // Only this copy gets the properties while the node stays shared; geometric steps build their
    // results from a bare node, which is why those start without properties.
    CIImage copy(node_);
    copy.properties_ = std::make_shared<const ImageProperties>(properties);
    return copy;
}

const ImageProperties& CIImage::properties() const {
    static const ImageProperties none = ImageProperties::object();
    return properties_ ? *properties_ : none;
}

std::shared_ptr<PixelBuffer> CIImage::pixelBuffer() const { return node_->buffer; }
std::shared_ptr<MTLTexture> CIImage::metalTexture() const { return node_->texture; }

CIImage CIImage::imageByApplyingTransform(const AffineTransform& t) const {
    return imageByApplyingProjectiveTransform(Matrix3::fromAffine(t));
}

CIImage CIImage::imageByApplyingProjectiveTransform(const Matrix3& transform) const {
    if (isEmpty()) return *this;
    auto inverse = transform.inverted();
    if (!inverse) return CIImage();
    // An exact identity adds no node; the test runs after the singularity check, so it only skips
    // work.
    if (transform.m == Matrix3::identity().m) return *this;
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::Transform;
    // Successive transforms fold into one step.
    if (node_->kind == Kind::Transform) {
        // Folding keeps the original input: forward applies the new transform after the old one,
        // and the inverse undoes the new one first. The extent comes from the original extent
        // under the composed map, not from the previous box: a 10 × 10 square turned 45° twice
        // stays 10 × 10, where boxing each step would give about 14.1 and then 20 units wide.
        n->input = node_->input;
        n->forward = transform * node_->forward;
        n->inverse = node_->inverse * *inverse;
        n->extent = isInfinite() ? CGRectInfinite() : transformedBounds(n->forward, node_->input->extent);
    } else {
        n->input = node_;
        n->forward = transform;
        n->inverse = *inverse;
        n->extent = isInfinite() ? CGRectInfinite() : transformedBounds(transform, node_->extent);
    }
    return CIImage(std::move(n));
}

AffineTransform CIImage::imageTransformForCGOrientation(int orientation, const Rect& e) {
    // In top-down pixel terms (u right, v down) on a w × h image, where the pixel at (u, v) goes.
    double w = e.width(), h = e.height();
    // Orientations 5–8 swap the axes, so the result's height H is the source width; toImage flips
    // v with that height, fromImage with the source's h.
    bool swaps = orientation >= 5 && orientation <= 8;
    double W = swaps ? h : w, H = swaps ? w : h;
    auto map = [&](double u, double v) -> Point {
        switch (orientation) {
        case 2: return {w - u, v};
        case 3: return {w - u, h - v};
        case 4: return {u, h - v};
        case 5: return {v, u};
        case 6: return {h - v, u};
        case 7: return {h - v, w - u};
        case 8: return {v, w - u};
        default: return {u, v};
        }
    };
    // Image coordinates (y up) of the source and of the result, both anchored at e's origin.
    auto toImage = [&](Point uv, double height) { return Point{e.minX() + uv.x, e.minY() + height - uv.y}; };
    auto fromImage = [&](Point p) { return Point{p.x - e.minX(), e.minY() + h - p.y}; };
    // Every case of map is affine, so the images of a point and of its unit steps along x and y
    // fix the transform. Example, orientation 6 on (0, 0, 4, 2): (0, 0) → (0, 4), (1, 0) → (0, 3),
    // (0, 1) → (1, 4), so x' = y and y' = 4 − x. The extent becomes (0, 0, 2, 4), with the
    // source's top-left corner now at the top right.
    Point s0{e.minX(), e.minY()}, s1{e.minX() + 1, e.minY()}, s2{e.minX(), e.minY() + 1};
    auto f = [&](Point p) {
        Point uv = fromImage(p);
        return toImage(map(uv.x, uv.y), H);
    };
    (void)W;
    Point d0 = f(s0), d1 = f(s1), d2 = f(s2);
    AffineTransform t;
    t.a = d1.x - d0.x; t.b = d1.y - d0.y;
    t.c = d2.x - d0.x; t.d = d2.y - d0.y;
    t.tx = d0.x - t.a * s0.x - t.c * s0.y;
    t.ty = d0.y - t.b * s0.x - t.d * s0.y;
    return t;
}

CIImage CIImage::imageByApplyingCGOrientation(int orientation) const {
    // Orientation 1 is the identity. An infinite image has no extent to anchor the turn, so it
    // comes back unchanged.
    if (orientation < 2 || orientation > 8 || isEmpty() || isInfinite()) return *this;
    return imageByApplyingTransform(imageTransformForCGOrientation(orientation, extent()));
}

CIImage CIImage::imageByClampingToExtent() const {
    if (isEmpty() || isInfinite()) return *this;
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::Clamp;
    n->input = node_;
    n->rect = node_->extent;
    n->extent = CGRectInfinite();
    return CIImage(std::move(n));
}

CIImage CIImage::imageByCroppingToRect(const Rect& rect) const {
    if (isEmpty()) return *this;
    Rect r = node_->extent.intersection(Rect(rect.minX(), rect.minY(), rect.width(), rect.height()));
    // A rectangle that misses the extent gives the empty image; one that covers all of it returns
    // this image without a new node.
    if (r.isEmpty()) return CIImage();
    if (r == node_->extent) return *this;
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::Crop;
    n->input = node_;
    n->rect = r;
    n->extent = r;
    return CIImage(std::move(n));
}

CIImage CIImage::imageByApplyingFilter(const std::string& name, const std::map<std::string, CIVector>& parameters) const {
    auto filter = CIFilter::filterWithName(name);
    if (!filter) return CIImage();
    filter->setValue(*this, "inputImage");
    for (auto& [key, value] : parameters) filter->setValue(value, key);
    return filter->outputImage().value_or(CIImage());
}

std::shared_ptr<CIFilter> CIFilter::filterWithName(const std::string& name) {
    if (name != "CIPerspectiveTransform") return nullptr;
    auto f = std::make_shared<CIFilter>();
    f->name_ = name;
    return f;
}

void CIFilter::setValue(const CIVector& value, const std::string& key) { vectors_[key] = value; }

void CIFilter::setValue(const CIImage& image, const std::string& key) {
    if (key == "inputImage") input_ = image;
}

std::optional<CIVector> CIFilter::vectorForKey(const std::string& key) const {
    auto it = vectors_.find(key);
    if (it == vectors_.end()) return std::nullopt;
    return it->second;
}

std::optional<CIImage> CIFilter::outputImage() const {
    // No image or a missing corner gives none. An empty or infinite input, or corners that
    // rectToQuad rejects, give the empty image instead.
    if (!input_) return std::nullopt;
    auto tl = vectorForKey("inputTopLeft"), tr = vectorForKey("inputTopRight");
    auto br = vectorForKey("inputBottomRight"), bl = vectorForKey("inputBottomLeft");
    if (!tl || !tr || !br || !bl) return std::nullopt;
    if (input_->isEmpty() || input_->isInfinite()) return CIImage();
    // The extent's corners are passed as bottom-left, bottom-right, top-right, top-left, matching
    // the points named for them.
    auto m = Matrix3::rectToQuad(input_->extent(), bl->CGPointValue(), br->CGPointValue(), tr->CGPointValue(),
                                 tl->CGPointValue());
    if (!m) return CIImage();
    auto inverse = m->inverted();
    auto n = std::make_shared<CIImageNode>();
    n->kind = Kind::Transform;
    n->input = input_->node();
    n->forward = *m;
    n->inverse = *inverse;
    // The map sends the extent's corners exactly onto the four points, so the points' bounding box
    // is the output extent.
    double x0 = std::min({tl->x, tr->x, br->x, bl->x}), x1 = std::max({tl->x, tr->x, br->x, bl->x});
    double y0 = std::min({tl->y, tr->y, br->y, bl->y}), y1 = std::max({tl->y, tr->y, br->y, bl->y});
    n->extent = Rect(x0, y0, x1 - x0, y1 - y0);
    return CIImage(std::move(n));
}

}  // namespace kit
