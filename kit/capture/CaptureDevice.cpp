#include "kit/capture/CaptureDevice.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "kit/foundation/AccessPrompt.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"

namespace kit {
namespace {

struct CameraModel {
    const char* token;
    const char* uniqueID;
    const char* name;
    CaptureDeviceType type;
    CaptureDevicePosition position;
    CaptureLens lens;
    double fieldOfView;  // degrees along the sensor's long side
    bool focusPoint;
};

const std::vector<CameraModel>& cameraModels() {
    static const std::vector<CameraModel> models = {
        {"wide", "back-wide", "Back Camera", CaptureDeviceType::builtInWideAngleCamera(), CaptureDevicePosition::back,
         {5.1, 26, 1.6, 100}, 69.4, true},
        {"ultrawide", "back-ultrawide", "Back Ultra Wide Camera", CaptureDeviceType::builtInUltraWideCamera(),
         CaptureDevicePosition::back, {1.54, 13, 2.4, 160}, 108.3, true},
        {"tele", "back-tele", "Back Telephoto Camera", CaptureDeviceType::builtInTelephotoCamera(),
         CaptureDevicePosition::back, {6.0, 52, 2.0, 125}, 38.2, true},
        {"front", "front-wide", "Front Camera", CaptureDeviceType::builtInWideAngleCamera(), CaptureDevicePosition::front,
         {2.71, 23, 2.2, 100}, 75.0, false},
    };
    return models;
}

std::vector<std::shared_ptr<const CaptureDeviceFormat>> syntheticFormats(double fov) {
    using CS = CaptureColorSpace;
    auto f = [&](FourCharCode code, int w, int h, std::vector<CS> spaces) {
        return std::make_shared<const CaptureDeviceFormat>(code, CaptureDimensions{w, h}, std::move(spaces), 30.0, fov);
    };
    const auto v = kPixelFormat420YpCbCr8BiPlanarVideoRange, full = kPixelFormat420YpCbCr8BiPlanarFullRange;
    return {f(v, 1280, 720, {CS::sRGB}),
            f(full, 1280, 720, {CS::sRGB}),
            f(v, 1920, 1080, {CS::sRGB, CS::P3_D65}),
            f(full, 1920, 1080, {CS::sRGB, CS::P3_D65}),
            f(kPixelFormat420YpCbCr10BiPlanarVideoRange, 1920, 1080, {CS::HLG_BT2020}),
            f(full, 3840, 2160, {CS::P3_D65})};
}
constexpr size_t kSyntheticDefaultFormat = 2;  // '420v' 1920x1080

CaptureSourceDescription describeSource(const CameraSourceSpec& spec, const std::optional<FrameSourceProbe>& probe,
                                        const CameraModel& model) {
    CaptureSourceDescription d;
    switch (spec.kind) {
    case CameraSourceSpec::Kind::synthetic: {
        d.make = "Velmora";
        d.model = "Velmora Synthetic Camera";
        d.lensMake = "Velmora";
        char lens[128];
        std::snprintf(lens, sizeof lens, "Synthetic %s %gmm f/%g", model.name, model.lens.focalLength,
                      model.lens.fNumber);
        d.lensModel = lens;
        d.knownLens = true;
        break;
    }
    case CameraSourceSpec::Kind::v4l2:
        d.model = probe && !probe->cardName.empty() ? probe->cardName : "V4L2 camera " + spec.path;
        break;
    case CameraSourceSpec::Kind::file:
        d.model = "Video file " + std::filesystem::path(spec.path).filename().string();
        break;
    }
    return d;
}

struct Registry {
    std::mutex mutex;
    std::string key;
    bool built = false;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    std::map<std::string, std::optional<FrameSourceProbe>> probes;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

std::vector<std::shared_ptr<CaptureDevice>> buildDevices(Registry& r, const std::string& cameraText,
                                                         const std::string& camerasText, bool camerasSet) {
    std::string error;
    auto spec = CameraSourceSpec::parse(cameraText, &error);
    if (!spec) {
        print("Camera source failed: " + error);
        spec = CameraSourceSpec{};
    }
    std::vector<std::string> tokens;
    if (camerasSet) {
        std::stringstream in(camerasText);
        for (std::string t; std::getline(in, t, ',');) {
            t.erase(0, t.find_first_not_of(' '));
            t.erase(t.find_last_not_of(' ') + 1);
            if (!t.empty()) tokens.push_back(t);
        }
    } else if (spec->kind == CameraSourceSpec::Kind::synthetic) {
        tokens = {"wide", "ultrawide", "tele"};
    } else {
        tokens = {"wide"};
    }

    std::optional<FrameSourceProbe> probe;
    if (spec->kind != CameraSourceSpec::Kind::synthetic) {
        auto it = r.probes.find(spec->text());
        if (it == r.probes.end()) it = r.probes.emplace(spec->text(), probeFrameSource(*spec)).first;
        probe = it->second;
    }

    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (const auto& model : cameraModels()) {
        if (std::find(tokens.begin(), tokens.end(), model.token) == tokens.end()) continue;
        CaptureDevice::Spec s;
        s.uniqueID = model.uniqueID;
        s.localizedName = model.name;
        s.type = model.type;
        s.position = model.position;
        s.lens = model.lens;
        s.description = describeSource(*spec, probe, model);
        s.source = *spec;
        s.focusPointSupported = model.focusPoint;
        if (probe) {
            using CS = CaptureColorSpace;
            auto d = probe->sensorDimensions;
            s.formats = {std::make_shared<const CaptureDeviceFormat>(kPixelFormat420YpCbCr8BiPlanarVideoRange, d,
                                                                     std::vector<CS>{CS::sRGB}, probe->frameRate,
                                                                     model.fieldOfView),
                         std::make_shared<const CaptureDeviceFormat>(kPixelFormat420YpCbCr8BiPlanarFullRange, d,
                                                                     std::vector<CS>{CS::sRGB}, probe->frameRate,
                                                                     model.fieldOfView)};
            s.activeFormatIndex = 0;
        } else {
            s.formats = syntheticFormats(model.fieldOfView);
            s.activeFormatIndex = kSyntheticDefaultFormat;
        }
        devices.push_back(std::make_shared<CaptureDevice>(s));
    }
    for (const auto& t : tokens) {
        bool known = std::any_of(cameraModels().begin(), cameraModels().end(),
                                 [&](const CameraModel& m) { return t == m.token; });
        if (!known) print("Unknown camera \"" + t + "\" ignored (expected wide, ultrawide, tele or front)");
    }
    return devices;
}

std::vector<std::shared_ptr<CaptureDevice>> currentDevices() {
    auto& sim = SimulatedDevice::shared();
    const std::string camera = sim.text("camera");
    const bool camerasSet = sim.has("cameras");
    const std::string cameras = camerasSet ? sim.text("cameras") : "";
    const std::string key = camera + "\n" + (camerasSet ? "1" : "0") + cameras;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.built || r.key != key) {
        r.devices = buildDevices(r, camera, cameras, camerasSet);
        r.key = key;
        r.built = true;
    }
    return r.devices;
}

}  // namespace

// MARK: - Registry and authorisation

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::allDevices() { return currentDevices(); }

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(const CaptureDeviceType& type, MediaType mediaType,
                                                            CaptureDevicePosition position) {
    for (auto& d : currentDevices()) {
        if (d->deviceType() == type && d->hasMediaType(mediaType) &&
            (position == CaptureDevicePosition::unspecified || d->position() == position))
            return d;
    }
    return nullptr;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(MediaType mediaType) {
    if (auto d = defaultDevice(CaptureDeviceType::builtInWideAngleCamera(), mediaType, CaptureDevicePosition::back))
        return d;
    auto all = currentDevices();
    return all.empty() ? nullptr : all.front();
}

std::shared_ptr<CaptureDevice> CaptureDevice::deviceWithUniqueID(const std::string& uniqueID) {
    for (auto& d : currentDevices())
        if (d->uniqueID() == uniqueID) return d;
    return nullptr;
}

void CaptureDevice::resetDevices() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.devices.clear();
    r.probes.clear();
    r.built = false;
}

AuthorizationStatus CaptureDevice::authorizationStatus(MediaType) {
    int status = static_cast<int>(SimulatedDevice::shared().number("cameraStatus"));
    return static_cast<AuthorizationStatus>(std::clamp(status, 0, 3));
}

void CaptureDevice::requestAccess(MediaType mediaType, std::function<void(bool)> completion) {
    auto finish = [mediaType, completion = std::move(completion)] {
        if (!completion) return;
        const bool granted = authorizationStatus(mediaType) == AuthorizationStatus::authorized;
        DispatchQueue::global(QoS::userInitiated).async([completion, granted] { completion(granted); });
    };
    if (authorizationStatus(mediaType) != AuthorizationStatus::notDetermined) return finish();
    // The system asks the user; the answer becomes the status and is remembered. One decision even
    // when two requests race: the second answer finds the first one's status and leaves it.
    AccessPrompt::ask("camera", [mediaType, finish](int answer) {
        static std::mutex decisionMutex;
        {
            std::lock_guard lock(decisionMutex);
            if (authorizationStatus(mediaType) == AuthorizationStatus::notDetermined)
                SimulatedDevice::shared().set("cameraStatus", std::clamp(answer, 1, 3), /*persist=*/true);
        }
        finish();
    });
}

// MARK: - Device

CaptureDevice::CaptureDevice(const Spec& spec)
    : uniqueID_(spec.uniqueID),
      localizedName_(spec.localizedName),
      type_(spec.type),
      position_(spec.position),
      lens_(spec.lens),
      description_(spec.description),
      sourceSpec_(spec.source),
      formats_(spec.formats),
      focusPointSupported_(spec.focusPointSupported) {
    if (!formats_.empty()) activeFormat_ = formats_[std::min(spec.activeFormatIndex, formats_.size() - 1)];
}

void CaptureDevice::requireLock(const char* what) const {
    if (lockCount_ == 0) fatal(localizedName_ + ": " + what + " changed without lockForConfiguration");
}

std::shared_ptr<const CaptureDeviceFormat> CaptureDevice::activeFormat() const {
    std::lock_guard lock(mutex_);
    return activeFormat_;
}

void CaptureDevice::setActiveFormat(const std::shared_ptr<const CaptureDeviceFormat>& format) {
    std::lock_guard lock(mutex_);
    requireLock("activeFormat");
    if (std::find(formats_.begin(), formats_.end(), format) == formats_.end())
        fatal(localizedName_ + ": activeFormat is not one of the device's formats");
    activeFormat_ = format;
    if (!activeFormat_->supportsColorSpace(colorSpace_)) colorSpace_ = activeFormat_->supportedColorSpaces().front();
}

CaptureColorSpace CaptureDevice::activeColorSpace() const {
    std::lock_guard lock(mutex_);
    return colorSpace_;
}

void CaptureDevice::setActiveColorSpace(CaptureColorSpace space) {
    std::lock_guard lock(mutex_);
    requireLock("activeColorSpace");
    if (activeFormat_ && !activeFormat_->supportsColorSpace(space))
        fatal(localizedName_ + ": activeColorSpace is not supported by the active format");
    colorSpace_ = space;
}

bool CaptureDevice::lockForConfiguration(std::string* error) {
    std::lock_guard lock(mutex_);
    if (lockFailure_) {
        if (error) *error = *lockFailure_;
        return false;
    }
    ++lockCount_;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    if (lockCount_ > 0) --lockCount_;
}

Point CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

void CaptureDevice::setFocusPointOfInterest(Point point) {
    std::lock_guard lock(mutex_);
    requireLock("focusPointOfInterest");
    if (!focusPointSupported_) fatal(localizedName_ + ": focusPointOfInterest is not supported");
    focusPoint_ = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const {
    return focusPointSupported_ || mode == CaptureFocusMode::locked || mode == CaptureFocusMode::continuousAutoFocus;
}

CaptureFocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("focusMode");
    if (!isFocusModeSupported(mode)) fatal(localizedName_ + ": focus mode is not supported");
    focusMode_ = mode;
    if (mode != CaptureFocusMode::locked) adjustingUntil_ = RunLoop::main().now() + focusAdjustmentDuration;
}

bool CaptureDevice::isAdjustingFocus() const {
    std::lock_guard lock(mutex_);
    return RunLoop::main().now() < adjustingUntil_;
}

void CaptureDevice::setFrameSource(std::shared_ptr<FrameSource> source) {
    std::lock_guard lock(mutex_);
    frameSource_ = std::move(source);
}

std::shared_ptr<FrameSource> CaptureDevice::makeFrameSource() const {
    {
        std::lock_guard lock(mutex_);
        if (frameSource_) return frameSource_;
    }
    return kit::makeFrameSource(sourceSpec_);
}

void CaptureDevice::simulateLockFailure(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    lockFailure_ = std::move(reason);
}

}  // namespace kit
