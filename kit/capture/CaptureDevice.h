#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/capture/CaptureDeviceFormat.h"
#include "kit/capture/CaptureTypes.h"
#include "kit/capture/FrameSource.h"
#include "kit/graphics/Geometry.h"

namespace kit {

// The lens and exposure a camera reports in its stills' metadata.
struct CaptureLens {
    double focalLength = 0;      // millimetres
    double focalLength35mm = 0;  // 35 mm equivalent
    double fNumber = 0;
    double iso = 0;
};

// What a camera's stills say about the camera that took them (TIFF make and model, Exif lens make
// and model): the real source behind the simulated device. Empty texts are left out; without a
// known lens the lens and exposure numbers are left out too.
struct CaptureSourceDescription {
    std::string make, model, lensMake, lensModel;
    bool knownLens = false;
};

// A camera of the simulated device.
//
// Which cameras exist and what feeds them comes from the simulated device (SimulatedDevice):
//   "camera"  — the frame source: "synthetic" (default), "file:PATH" or "v4l2:/dev/videoN";
//   "cameras" — comma-separated list of "wide", "ultrawide", "tele", "front". Absent: the three
//               back cameras for the synthetic scene, the wide camera alone for a file or webcam
//               (one real camera). With the synthetic scene the cameras are three fields of view of
//               one scene; with a file or webcam every listed camera shows the same frames.
// Devices are shared objects: asking twice for the same camera gives the same instance as long as
// those two settings are unchanged.
//
// Configuration (active format, focus) needs lockForConfiguration(); changing it without the lock is
// a programming error and stops the app. All members are thread-safe.
class CaptureDevice {
public:
    // The default camera of a type at a position (position unspecified: any), or none.
    static std::shared_ptr<CaptureDevice> defaultDevice(const CaptureDeviceType& type, MediaType mediaType,
                                                        CaptureDevicePosition position);
    // The back wide-angle camera, or the first camera there is.
    static std::shared_ptr<CaptureDevice> defaultDevice(MediaType mediaType);
    static std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID);
    // Every camera of the simulated device, back cameras first in the order wide, ultra-wide, tele.
    static std::vector<std::shared_ptr<CaptureDevice>> allDevices();

    // Camera access as the user has decided it (SimulatedDevice "cameraStatus").
    static AuthorizationStatus authorizationStatus(MediaType mediaType);
    // Asks for access: when undetermined the user's answer (SimulatedDevice "cameraAnswer") becomes
    // the status and is remembered; the completion gets whether access is authorised, on a global
    // queue.
    static void requestAccess(MediaType mediaType, std::function<void(bool granted)> completion);

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }
    const CaptureDeviceType& deviceType() const { return type_; }
    CaptureDevicePosition position() const { return position_; }
    bool hasMediaType(MediaType mediaType) const { return mediaType == MediaType::video; }
    const CaptureLens& lens() const { return lens_; }
    // The synthetic scene is described as Velmora's own camera, a webcam by its V4L2 card name,
    // a video file by its file name.
    const CaptureSourceDescription& sourceDescription() const { return description_; }

    // Formats in the device's fixed order.
    const std::vector<std::shared_ptr<const CaptureDeviceFormat>>& formats() const { return formats_; }
    std::shared_ptr<const CaptureDeviceFormat> activeFormat() const;
    // Needs the lock; the format must be one of formats().
    void setActiveFormat(const std::shared_ptr<const CaptureDeviceFormat>& format);
    CaptureColorSpace activeColorSpace() const;
    // Needs the lock; the active format must support the space.
    void setActiveColorSpace(CaptureColorSpace space);

    // Takes the device for configuration. Fails (false, with the reason in `error`) while a
    // failure is simulated. Calls nest: each successful lock needs one unlock.
    bool lockForConfiguration(std::string* error = nullptr);
    void unlockForConfiguration();

    bool isFocusPointOfInterestSupported() const { return focusPointSupported_; }
    // Normalised sensor coordinates: (0, 0) top left and (1, 1) bottom right of the landscape
    // picture. Setting needs the lock and support; values are clamped to 0...1. The point takes
    // effect with the next focus mode set.
    Point focusPointOfInterest() const;
    void setFocusPointOfInterest(Point point);
    bool isFocusModeSupported(CaptureFocusMode mode) const;
    CaptureFocusMode focusMode() const;
    // Needs the lock and a supported mode. Auto and continuous modes start a focus run: the device
    // reports isAdjustingFocus for focusAdjustmentDuration seconds of the main run loop's clock.
    void setFocusMode(CaptureFocusMode mode);
    bool isAdjustingFocus() const;
    static constexpr double focusAdjustmentDuration = 0.3;

    // Simulation controls. The source that feeds the device while a session runs it (replacing the
    // one the "camera" setting chooses; null goes back to that one).
    void setFrameSource(std::shared_ptr<FrameSource> source);
    std::shared_ptr<FrameSource> makeFrameSource() const;
    // While set, lockForConfiguration fails with this reason.
    void simulateLockFailure(std::optional<std::string> reason);
    // Forgets every device (tests): the next query builds them again from the settings.
    static void resetDevices();

    struct Spec;
    explicit CaptureDevice(const Spec& spec);

private:
    void requireLock(const char* what) const;

    std::string uniqueID_, localizedName_;
    CaptureDeviceType type_;
    CaptureDevicePosition position_;
    CaptureLens lens_;
    CaptureSourceDescription description_;
    CameraSourceSpec sourceSpec_;
    std::vector<std::shared_ptr<const CaptureDeviceFormat>> formats_;
    bool focusPointSupported_ = true;

    mutable std::mutex mutex_;
    std::shared_ptr<const CaptureDeviceFormat> activeFormat_;
    CaptureColorSpace colorSpace_ = CaptureColorSpace::sRGB;
    int lockCount_ = 0;
    std::optional<std::string> lockFailure_;
    Point focusPoint_{0.5, 0.5};
    CaptureFocusMode focusMode_ = CaptureFocusMode::continuousAutoFocus;
    double adjustingUntil_ = -1;
    std::shared_ptr<FrameSource> frameSource_;
};

// How a device is built (internal to the device registry).
struct CaptureDevice::Spec {
    std::string uniqueID, localizedName;
    CaptureDeviceType type;
    CaptureDevicePosition position = CaptureDevicePosition::back;
    CaptureLens lens;
    CaptureSourceDescription description;
    CameraSourceSpec source;
    std::vector<std::shared_ptr<const CaptureDeviceFormat>> formats;
    size_t activeFormatIndex = 0;
    bool focusPointSupported = true;
};

}  // namespace kit
