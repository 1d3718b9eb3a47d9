#pragma once
#include <cstdint>
#include <memory>

#include "kit/graphics/PixelBuffer.h"
#include "kit/graphics/Homography.h"
#include "kit/graphics/SimdTypes.h"

namespace kit {

// What a synthetic frame shows: the scene, a fully dark frame (no light reaches the sensor) or a
// covered lens (a smooth, featureless blur of skin).
enum class SyntheticFrameKind { normal, dark, covered };

struct SyntheticSceneOptions {
    uint64_t seed = 1;
    // The frame size the scene is laid out for (portrait or landscape). Frames of other sizes show
    // the same view: the scene is scaled by the ratio of the longer sides.
    int width = 1080;
    int height = 1920;
    double frameRate = 30;
    // Hand shake around the resting pose, in frame pixels at zoom 1 and in degrees.
    double maxShift = 40;
    double maxRotationDegrees = 2;
    // Perspective tilt: the largest relative change of scale from the centre to a frame edge.
    double maxTilt = 0.008;
    // Sensor noise, standard deviation in 8-bit levels.
    double noiseSigma = 2.0;
    // The widest field of view that must render sharply (0.5 for an ultra-wide camera): the scene
    // texture is made large enough for it. Wider views still render, with repeated edges.
    double minimumZoom = 1.0;
    // Flowing water and passing lights.
    bool movingParts = true;
    // A large object passing in front of the scene, as a bus or a passer-by close to the camera
    // does: a block with sharp detail of its own, in the upper part of the view, moving from left
    // to right. `movingObjectArea` is the fraction of the frame it covers while wholly in view (0:
    // no object; from 1 on it fills the whole view for a moment). Its leading edge reaches the
    // left edge of the resting view at `movingObjectStart` seconds and its trailing edge leaves
    // the right edge `movingObjectCrossing` seconds later; the hand moves the frame around that
    // path.
    double movingObjectArea = 0;
    double movingObjectStart = 0;
    double movingObjectCrossing = 3;
};

// A deterministic scene seen through a hand-held camera: static parts with sharp detail (facades,
// windows, lettering, foliage-like texture), flowing water and passing car lights, rendered for
// any time with a known camera pose. The texture is made once at construction; a frame is one
// perspective warp of it plus sensor noise, spread over the worker threads.
//
// Coordinates of frames follow Core Image: origin bottom-left, y up, in pixels of the frame.
class SyntheticScene {
public:
    explicit SyntheticScene(SyntheticSceneOptions options = {});
    ~SyntheticScene();
    SyntheticScene(const SyntheticScene&) = delete;
    SyntheticScene& operator=(const SyntheticScene&) = delete;

    const SyntheticSceneOptions& options() const { return options_; }

    // Renders the view at `time` seconds with magnification `zoom` (1 = the wide camera, 0.5
    // ultra-wide, 2 or 3 telephoto) into `buffer` (BGRA8, 420f or 420v, any size). Thread-safe;
    // several frames may render at once.
    void render(PixelBuffer& buffer, double time, double zoom = 1.0,
                SyntheticFrameKind kind = SyntheticFrameKind::normal) const;
    // Frame `index` of a burst at the options' frame rate, in a new buffer of the options' size.
    std::shared_ptr<PixelBuffer> renderFrame(int64_t index, PixelFormat format, double zoom = 1.0,
                                             SyntheticFrameKind kind = SyntheticFrameKind::normal) const;

    double timeOfFrame(int64_t index) const { return static_cast<double>(index) / options_.frameRate; }

    // The true homography that maps the frame taken at `floatingTime` onto the frame taken at
    // `referenceTime` (frames `width` × `height`, same zoom), in Core Image coordinates. Only the
    // static parts of the scene follow it; moving parts move on their own.
    Homography homography(double floatingTime, double referenceTime, int width, int height, double zoom = 1.0) const;
    // The same for frames `floating` and `reference` of a burst, as the column-layout matrix.
    simd_float3x3 trueHomography(int64_t floating, int64_t reference, double zoom = 1.0) const;

    // The fraction of a `width` × `height` frame at `time` (zoom 1) that the moving object covers,
    // 0 without one.
    double movingObjectCoverage(double time, int width, int height) const;
    // Whether the frame point (x, y) (Core Image coordinates of a `width` × `height` frame at
    // `time`, zoom 1) shows the moving object.
    bool showsMovingObject(double x, double y, double time, int width, int height) const;

    // Maps Core Image frame coordinates of a `width` × `height` frame at `time` to scene texel
    // coordinates (top-down).
    Homography frameToScene(double time, int width, int height, double zoom = 1.0) const;

private:
    struct Impl;
    SyntheticSceneOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit
