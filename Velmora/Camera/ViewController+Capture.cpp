// The camera screen: capture session, cameras and focus.
//
// The session is built and every camera change is made on the serial "session queue", so the two
// never overlap. The main thread reads the active device (tap to focus) and the usable cameras
// (camera button) and writes the selected camera; those three are shared under cameraMutex_.
// Everything else on the capture side is written and read on the session queue only (the
// appearance code reads the device through a synchronous hop onto that queue).
#include <algorithm>
#include <string>

#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureDeviceDiscoverySession.h"
#include "kit/capture/CaptureDeviceFormat.h"
#include "kit/capture/CaptureDeviceInput.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"

namespace velmora {

namespace {

// The system's light grey (white 2/3), the camera button's tint.
kit::Color lightGray() { return kit::Color::white(2.0 / 3.0); }

bool contains(const std::vector<ActiveBackCamera>& cameras, ActiveBackCamera camera) {
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

// Sets the device's best format under its configuration lock; a refused lock leaves the format.
void applyBestFormat(kit::CaptureDevice& device) {
    if (device.lockForConfiguration()) {
        if (auto format = ViewController::bestFormat(device)) device.setActiveFormat(format);
        device.unlockForConfiguration();
    } else {
        kit::print("Could not lock the device");
    }
}

// Frames arrive upright for the portrait interface.
void orientFirstConnection(const kit::CaptureOutput& output) {
    auto connections = output.connections();
    if (!connections.empty()) connections.front()->setVideoOrientation(kit::CaptureVideoOrientation::portrait);
}

}  // namespace

// MARK: - Session set-up (session queue)

void ViewController::setupCaptureSession() {
    auto session = kit::CaptureSession::make();
    captureSession = session;
    session->beginConfiguration();

    configureDevices();

    // The device's formats, as one list.
    std::string formats = "[";
    for (const auto& format : videoDevice->formats()) {
        if (formats.size() > 1) formats += ", ";
        formats += format->description();
    }
    kit::print(formats + "]");

    applyBestFormat(*videoDevice);
    session->setAutomaticallyConfiguresCaptureDeviceForWideColor(true);

    configureVideoOutput();

    session->commitConfiguration();
    session->startRunning();
}

void ViewController::configureDevices() {
    availableDevicesType.clear();
    for (const auto& device : discoverySession->devices()) availableDevicesType.push_back(device->deviceType());

    auto usable = [this](ActiveBackCamera camera) {
        std::lock_guard lock(cameraMutex_);
        availableDeviceEnum.push_back(camera);
    };

    backCamera = kit::CaptureDevice::defaultDevice(kit::CaptureDeviceType::builtInWideAngleCamera(),
                                                   kit::MediaType::video, kit::CaptureDevicePosition::back);
    if (!backCamera) kit::fatal("no back camera");
    usable(ActiveBackCamera::wideAngle);

    // A listed ultra-wide or telephoto camera must give a device and an input the session would
    // take; the input is only tested here, the session gets it when the camera is chosen.
    auto configureOptional = [&](ActiveBackCamera camera, std::shared_ptr<kit::CaptureDevice>& deviceField,
                                 std::shared_ptr<kit::CaptureInput>& inputField) {
        const auto type = deviceType(camera);
        if (std::find(availableDevicesType.begin(), availableDevicesType.end(), type) == availableDevicesType.end())
            return;
        deviceField = kit::CaptureDevice::defaultDevice(type, kit::MediaType::video, kit::CaptureDevicePosition::back);
        if (!deviceField) kit::fatal("no back camera");
        inputField = kit::CaptureDeviceInput::make(deviceField);
        if (!inputField) kit::fatal("could not create input device from back camera");
        if (!captureSession->canAddInput(inputField)) kit::fatal("could not add back camera input to capture session");
        usable(camera);
    };
    configureOptional(ActiveBackCamera::ultraWideAngle, backCameraUltraWide, backInputUltraWide);
    configureOptional(ActiveBackCamera::telefoto, backCameraTeleFoto, backInputTeleFoto);

    backInput = kit::CaptureDeviceInput::make(backCamera);
    if (!backInput) kit::fatal("could not create input device from back camera");
    {
        std::lock_guard lock(cameraMutex_);
        videoInput = backInput;
        videoDevice = backCamera;
    }
    // A refused wide input leaves the session without a camera: it runs and delivers no frames.
    if (captureSession->canAddInput(videoInput)) captureSession->addInput(videoInput);

    size_t cameraCount;
    {
        std::lock_guard lock(cameraMutex_);
        cameraCount = availableDeviceEnum.size();
    }
    kit::print(std::to_string(cameraCount));
    if (cameraCount == 1) {
        auto weak = weakSelf();
        kit::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->cameraButton->setEnabled(false);
        });
    }
}

void ViewController::configureVideoOutput() {
    videoOutput = kit::CaptureVideoDataOutput::make();
    // The queue belongs to the output alone; the output holds the screen weakly.
    auto videoQueue = kit::DispatchQueue::make("videoQueue", kit::QoS::userInteractive);
    std::weak_ptr<kit::CaptureVideoDataOutputSampleBufferDelegate> delegate =
        std::static_pointer_cast<ViewController>(shared_from_this());
    videoOutput->setSampleBufferDelegate(delegate, videoQueue);

    if (!captureSession->canAddOutput(videoOutput)) kit::fatal("could not add video output");
    captureSession->addOutput(videoOutput);
    // Without the photo output no still can be taken; the session runs on regardless.
    if (captureSession->canAddOutput(photoOutput)) captureSession->addOutput(photoOutput);
    orientFirstConnection(*videoOutput);
}

// MARK: - Capture format

std::shared_ptr<const kit::CaptureDeviceFormat> ViewController::bestFormat(const kit::CaptureDevice& device) {
    // The largest 8-bit 4:2:0 format that can deliver sRGB, full range before video range; on equal
    // areas the one listed first stays.
    std::shared_ptr<const kit::CaptureDeviceFormat> fullRange, videoRange;
    int64_t fullRangeArea = 0, videoRangeArea = 0;
    for (const auto& format : device.formats()) {
        if (!format->supportsColorSpace(kit::CaptureColorSpace::sRGB)) continue;
        const auto dimensions = format->formatDescription().dimensions;
        const int64_t area = int64_t(dimensions.width) * dimensions.height;
        const auto subtype = format->formatDescription().mediaSubType;
        if (subtype == kit::kPixelFormat420YpCbCr8BiPlanarVideoRange && area > videoRangeArea) {
            videoRange = format;
            videoRangeArea = area;
        } else if (subtype == kit::kPixelFormat420YpCbCr8BiPlanarFullRange && area > fullRangeArea) {
            fullRange = format;
            fullRangeArea = area;
        }
    }
    return fullRange ? fullRange : videoRange;
}

// MARK: - Switching the back camera

void ViewController::switchCamera() {
    {
        std::lock_guard lock(cameraMutex_);
        // Until set-up has found the cameras no camera has an input to switch to; with a single
        // camera (before its button is disabled) there is nothing to switch to either.
        if (availableDeviceEnum.empty()) return;
        auto camera = next(activeBackCamera);
        if (!contains(availableDeviceEnum, camera)) camera = next(camera);
        if (!contains(availableDeviceEnum, camera)) return;
        activeBackCamera = camera;
    }
    auto weak = weakSelf();
    sessionQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The selection as it is now: of several quick presses each block follows the latest.
        ActiveBackCamera camera;
        {
            std::lock_guard lock(self->cameraMutex_);
            camera = self->activeBackCamera;
        }
        kit::DispatchQueue::main().async([weak, camera] {
            if (auto screen = weak.lock()) screen->updateCameraIcon(camera);
        });
        self->changeCamera(camera);
    });
}

void ViewController::changeCamera(ActiveBackCamera camera) {
    std::shared_ptr<kit::CaptureInput> input;
    std::shared_ptr<kit::CaptureDevice> device;
    switch (camera) {
        case ActiveBackCamera::wideAngle: input = backInput, device = backCamera; break;
        case ActiveBackCamera::ultraWideAngle: input = backInputUltraWide, device = backCameraUltraWide; break;
        case ActiveBackCamera::telefoto: input = backInputTeleFoto, device = backCameraTeleFoto; break;
    }
    // Only a camera that set-up has given an input can feed the session.
    if (!captureSession || !input || !device) return;

    captureSession->stopRunning();
    captureSession->beginConfiguration();
    if (videoInput) captureSession->removeInput(videoInput);
    if (videoOutput) captureSession->removeOutput(videoOutput);  // the photo output stays
    {
        std::lock_guard lock(cameraMutex_);
        videoInput = input;
        videoDevice = device;
    }
    captureSession->addInput(videoInput);
    applyBestFormat(*videoDevice);
    if (videoOutput) {
        captureSession->addOutput(videoOutput);
        orientFirstConnection(*videoOutput);
    }
    captureSession->commitConfiguration();
    captureSession->startRunning();
}

void ViewController::updateCameraIcon(ActiveBackCamera camera) {
    auto image = kit::Image::named(cameraIconName(camera));
    cameraButton->setImage(image ? image->withTintColor(lightGray()) : nullptr, kit::ControlState::normal);
}

// MARK: - Tap to focus (main thread)

void ViewController::didTapOnView(kit::Point location) { focusAtPoint(location); }

void ViewController::focusAtPoint(kit::Point point) {
    // The reticle: shown at the tap, shrinks, then fades out and hides.
    auto reticle = focusView;
    reticle->setCenter(point);
    reticle->setHidden(false);
    reticle->layer()->setOpacity(1);
    reticle->setTransform(kit::AffineTransform::scale(1, 1));
    kit::View::animate(
        0.2, 0, kit::AnimationOptions{}, [reticle] { reticle->setTransform(kit::AffineTransform::scale(0.7, 0.7)); },
        [reticle](bool) {
            kit::View::animate(
                0.5, 0.2, kit::AnimationOptions{}, [reticle] { reticle->layer()->setOpacity(0); },
                [reticle](bool) { reticle->setHidden(true); });
        });

    const auto bounds = metalView->bounds();
    const double w = bounds.width(), h = bounds.height();
    std::shared_ptr<kit::CaptureDevice> device;
    {
        std::lock_guard lock(cameraMutex_);
        device = videoDevice;
    }
    // Before set-up has chosen a camera (or while the preview has no size) only the reticle shows.
    if (!device || w <= 0 || h <= 0) return;

    std::string error;
    if (device->lockForConfiguration(&error)) {
        if (device->isFocusPointOfInterestSupported()) {
            // The device's axes are turned a quarter against the portrait preview.
            device->setFocusPointOfInterest({point.y / h, 1 - point.x / w});
            if (device->isFocusModeSupported(kit::CaptureFocusMode::continuousAutoFocus))
                device->setFocusMode(kit::CaptureFocusMode::continuousAutoFocus);
        }
        device->unlockForConfiguration();
    } else {
        kit::print(error);
    }
    if (device->isAdjustingFocus()) kit::print("Is Adjusting");
}

}  // namespace velmora
