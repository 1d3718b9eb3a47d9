// The camera screen: the exposure pipeline — presses, the self-timer, the exposure-seconds ticker,
// starting and stopping, and the per-frame step on "videoQueue".
#include <cstdio>

#include "Velmora/App/FirebaseManager.h"
#include "Velmora/Camera/PhotoMetadata.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/SampleBuffer.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timeline.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gpu/CVMetalTextureCache.h"
#include "kit/gpu/KernelCache.h"
#include "kit/services/Analytics.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace velmora {

namespace {

// The 3:4 portrait part of a frame that the preview shows and an exposure saves: 120 pixels in
// from the left, 90 up from the bottom, W − 240 wide and 4/3 as high, moved to the origin.
kit::CIImage previewCrop(const kit::CIImage& image, double frameWidth) {
    const kit::Rect extent = image.extent();
    const double w = frameWidth - 240;
    const kit::Rect crop(extent.origin.x + 120, extent.origin.y + 90, w, w * 4 / 3);
    return image.imageByCroppingToRect(crop).imageByApplyingTransform(kit::AffineTransform::translation(-120, -90));
}

}  // namespace

ViewController::CaptureState ViewController::captureState() const {
    std::lock_guard lock(captureStateMutex_);
    return CaptureState{isCapturing, count, toSaveImage.has_value()};
}

void ViewController::didTapShutter() { handleShutter(); }

void ViewController::handleShutter() {
    kit::Analytics::logEvent("shutterPressed", {{"item_id", "shutterPressed"}});
    FacebookManager::logAppEvent("shutterPressed");
    if (!captureState().isCapturing) {
        if (delayTimer && delayTimer->isValid()) {
            // A press during the countdown cancels it.
            delayTimer->invalidate();
            timerView->setHidden(true);
            delayRunCount = 0;
            return;
        }
        if (isTimerActive) {
            timerView->timer->setText("3");
            timerView->setHidden(false);
            startDelayCountdown();
            return;
        }
    }
    toggleCapture();
}

void ViewController::startDelayCountdown() {
    auto weak = weakSelf();
    delayTimer = kit::Timer::scheduledTimer(1.0, true, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->fireDelayTimer();
    });
}

void ViewController::fireDelayTimer() {
    delayRunCount += 1;
    timerView->timer->setText(std::to_string(static_cast<int>(3 - delayRunCount)));
    if (delayRunCount >= 3) {
        if (delayTimer) delayTimer->invalidate();
        timerView->setHidden(true);
        delayRunCount = 0;
        toggleCapture();
    }
}

void ViewController::fireExifTimer() {
    exifRunCount += 1;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(exifRunCount));
    kit::print(text);
}

void ViewController::toggleCapture() {
    setPointerVisibility(kit::UserDefaults::standard().boolForKey("indicatorVisible"));
    captureMetadataPhoto();

    const bool stopping = captureState().isCapturing;
    if (stopping) {
        mustCapture = true;
        shutter->setSelected(false);
        shutter->setImage(kit::Image::named("shutter_normal2"));
        // The ring reports the removal later, once this exposure has already ended.
        progressView->movingLayer->removeAllAnimations();
    } else {
        mustCapture = false;
        {
            std::lock_guard lock(captureStateMutex_);
            toSaveImage.reset();
        }
        shutter->setSelected(true);
        shutter->setImage(kit::Image::named("shutter_selected"));
        progressView->startProgressAnimation(captureTime);
        exposureStartedAt_ = kit::RunLoop::main().now();
        if (exifTimer) exifTimer->invalidate();
        auto weak = weakSelf();
        exifTimer = kit::Timer::scheduledTimer(1.0, true, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->fireExifTimer();
        });
    }

    std::optional<kit::CIImage> image;
    float framesAveraged = 0;
    {
        std::lock_guard lock(captureStateMutex_);
        // From here on no frame of this exposure changes what is saved.
        framesAveraged = count;
        isCapturing = !isCapturing;
        count = 0;
        ++exposureGeneration_;
        if (mustCapture) image = toSaveImage;
    }
    if (mustCapture) {
        if (image) saveImage(*image);
        else endExposureWithoutSaving(framesAveraged);
        mustCapture = false;
    }
}

void ViewController::animationFired() {
    // The ring reports a removal on the run loop's next turn. When a stop is followed at once by
    // a new start, that report arrives while the new exposure's ring is already animating: it
    // belongs to the stopped exposure and must not end the new one. (A run-out report comes after
    // its animation has left the layer.)
    if (progressView->movingLayer->hasAnimations()) return;
    std::optional<kit::CIImage> image;
    float framesAveraged = 0;
    {
        std::lock_guard lock(captureStateMutex_);
        // Only a running exposure ends here; the report of a manual stop's removal comes after
        // the stop and finds nothing running.
        if (!isCapturing) return;
        framesAveraged = count;
        isCapturing = false;
        count = 0;
        ++exposureGeneration_;
        image = toSaveImage;
    }
    // When the ring was due and when its end reached this screen (the run loop's lateness).
    kit::Timeline::mark("ring due", exposureStartedAt_ + captureTime);
    kit::Timeline::mark("ring end reported");
    mustCapture = false;
    shutter->setSelected(false);
    if (image) saveImage(*image);
    else endExposureWithoutSaving(framesAveraged);
    shutter->setImage(kit::Image::named("shutter_normal2"));
}

void ViewController::endExposureWithoutSaving(float framesAveraged) {
    const int frames = static_cast<int>(framesAveraged);
    kit::print("Exposure not saved: " + std::to_string(frames) + (frames == 1 ? " frame was" : " frames were") +
               " averaged, at least 2 are needed");
    setPointerVisibility(false);
    if (exifTimer) exifTimer->invalidate();
    exifRunCount = 0;
    if (onExposureEnded) onExposureEnded();
}

void ViewController::appWillTerminate() {
    // Closing stays quick: the frames averaged so far are not turned into a photograph.
    if (captureState().isCapturing) kit::print("Exposure not saved: the app was closed before the exposure ended");
}

void ViewController::setPointerVisibility(bool visible) {
    auto weak = weakSelf();
    kit::DispatchQueue::main().async([weak, visible] {
        if (auto self = weak.lock()) {
            self->bgkPointerView->setHidden(!visible);
            self->movingPointerView->setHidden(!visible);
        }
    });
}

void ViewController::didOutputSampleBuffer(kit::CaptureVideoDataOutput&, const kit::SampleBuffer& sampleBuffer,
                                           kit::CaptureConnection&) {
    processFrame(sampleBuffer);
}

void ViewController::processFrame(const kit::SampleBuffer& sampleBuffer) {
    const auto& buffer = sampleBuffer.imageBuffer();
    if (!buffer || !manager.textureCache) return;
    // The camera texture only gives the render targets their size; the pixels are read by the
    // recipes. A bi-planar YUV frame is sized by its full-resolution luma plane.
    auto cameraTexture = manager.textureCache->createTextureFromImage(
        buffer, buffer->isPlanar() ? kit::MTLPixelFormat::R8Unorm : kit::MTLPixelFormat::BGRA8Unorm, static_cast<size_t>(buffer->width()),
        static_cast<size_t>(buffer->height()), 0);
    if (!cameraTexture) return;
    const FrameFormat format{buffer->width(), buffer->height(), static_cast<uint32_t>(buffer->format())};
    if (warmedFor_ != format) {
        warmUpPipeline(buffer, cameraTexture);
        warmedFor_ = format;
    }

    bool capturing;
    float frames;
    uint64_t generation;
    {
        std::lock_guard lock(captureStateMutex_);
        capturing = isCapturing;
        frames = count;
        generation = exposureGeneration_;
    }

    if (!capturing) {
        auto image = kit::CIImage::imageWithCVPixelBuffer(buffer);
        auto crop = previewCrop(image, image.extent().width());
        std::lock_guard lock(captureStateMutex_);
        currentCIImage = crop;
    } else if (frames == 0) {
        // The exposure's first frame: the reference of every later frame and the first stack.
        refImage = kit::CIImage::imageWithCVPixelBuffer(buffer);
        alignedImage = kit::CIImage::imageWithCVPixelBuffer(buffer);
        auto floatTexture = manager.makeFloatTexture(manager.renderToTexture(*refImage, cameraTexture));
        if (!floatTexture) return;  // the next frame is again a first frame
        std::lock_guard lock(captureStateMutex_);
        if (generation != exposureGeneration_) return;
        stackTexture = floatTexture;
        stackImage = kit::CIImage::imageWithMTLTexture(stackTexture).imageByApplyingCGOrientation(1);
        count += 1;
    } else {
        auto floating = kit::CIImage::imageWithCVPixelBuffer(buffer);
        auto homography = aligner.registerFrame(*stackImage, floating);
        kit::Timeline::mark("frame: registered");
        if (!homography) return;  // left out of the average
        auto aligned = aligner.warpOntoReference(floating, *homography, refImage->extent());
        if (!aligned) {
            // A degenerate transform places the frame nowhere: dropped like an unregistered one.
            kit::print("Could not register");
            return;
        }

        const float tx = homography->columns[2][0];
        const float ty = homography->columns[2][1];
        auto weak = weakSelf();
        kit::DispatchQueue::main().async([weak, tx, ty] {
            if (auto self = weak.lock())
                self->movingPointerView->setCenter(
                    kit::Point{self->movingViewCenter.x + tx / 25.0, self->movingViewCenter.y + ty / 25.0});
        });

        alignedImage = *aligned;
        // Rendered, converted and averaged in one submission to the device.
        auto newStack = manager.foldFrame(*alignedImage, cameraTexture, stackTexture, frames);
        kit::Timeline::mark("frame: folded into the stack");
        if (!newStack) return;
        auto stack = kit::CIImage::imageWithMTLTexture(newStack).imageByApplyingCGOrientation(1);
        auto crop = previewCrop(stack, floating.extent().width());
        std::lock_guard lock(captureStateMutex_);
        if (generation != exposureGeneration_) return;
        stackTexture = newStack;
        toSaveImage = crop;
        currentCIImage = crop;
        count += 1;
    }
    metalView->draw();
    if (capturing) kit::Timeline::mark("frame: preview drawn");
}

void ViewController::warmUpPipeline(const std::shared_ptr<kit::PixelBuffer>& buffer,
                                    const std::shared_ptr<kit::MTLTexture>& cameraTexture) {
    // The same recipes as an exposure's frames, on this frame; nothing is kept.
    const auto frame = kit::CIImage::imageWithCVPixelBuffer(buffer);
    auto first = manager.makeFloatTexture(manager.renderToTexture(frame, cameraTexture));
    if (!first) return;
    // A hand-held frame registered onto the first: a slight shift with a trace of perspective (a
    // projective warp) and without (an affine one, which renders with another kernel).
    std::shared_ptr<kit::MTLTexture> average;
    for (float perspective : {1e-7f, 0.0f}) {
        const auto shift = kit::simd_float3x3::fromColumns({1, 0, perspective}, {0, 1, 0}, {1.5f, -0.5f, 1});
        auto aligned = aligner.warpOntoReference(frame, shift, frame.extent());
        if (!aligned) return;
        // The previous average is still held while the next one is made: three float textures
        // at once, as an exposure needs when the preview still draws the stack before the last
        // (the stack, the new stack and that one), so the exposure finds all three made.
        average = manager.foldFrame(*aligned, cameraTexture, first, 1);
        if (!average) return;
    }
    const auto crop =
        previewCrop(kit::CIImage::imageWithMTLTexture(average).imageByApplyingCGOrientation(1), frame.extent().width());
    metalView->prepareToDraw(crop, ciContext);
    metalView->prepareToDraw(previewCrop(frame, frame.extent().width()), ciContext);
    if (ciContext) prepareToSave(*ciContext, crop);
    // On an empty kernel cache the runs above compiled the kernels: what the compiler left
    // resident goes before an exposure needs the memory.
    kit::releaseCompilerMemory();
}

void ViewController::drawInMTKView(kit::MTKView&) {
    std::optional<kit::CIImage> image;
    {
        std::lock_guard lock(captureStateMutex_);
        image = currentCIImage;
    }
    metalView->renderPreview(image, ciContext);
}

void ViewController::mtkViewDrawableSizeWillChange(kit::MTKView&, kit::Size) {}

}  // namespace velmora
