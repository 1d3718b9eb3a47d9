/*
 * Takes JPEG stills on one shared background queue. capturePhoto checks for an active, enabled
 * connection and a session, then queues work that reads the feed's latest frame, turns it back to
 * sensor orientation, builds Exif and TIFF metadata with stillMetadata and encodes it. The
 * delegate hears willCapturePhoto before the frame is read, then didFinishProcessingPhoto with
 * file data or an error. Settings ids come from a process-wide counter.
 */
#include "kit/capture/CapturePhotoOutput.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/FrameConversion.h"
#include "kit/capture/FrameFeed.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/imageio/ImageCoding.h"

namespace kit {
namespace {

// The capture thread of every photo output; it lives as long as the process.
DispatchQueue& photoQueue() {
    // The heap-allocated pointer is never deleted, so no destructor runs for the queue at process
    // exit.
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::make("capture photo", QoS::userInitiated));
    return **queue;
}

// EXIF orientation of a still whose pixels are in the sensor's orientation.
unsigned exifOrientation(CaptureVideoOrientation orientation) {
    // Standard EXIF values: 1 means stored upright, 3 turned 180°, 6 needs a 90° clockwise turn to
    // view, 8 a 90° counter-clockwise turn.
    switch (orientation) {
        case CaptureVideoOrientation::portrait: return 6;
        case CaptureVideoOrientation::portraitUpsideDown: return 8;
        case CaptureVideoOrientation::landscapeLeft: return 3;
        case CaptureVideoOrientation::landscapeRight: return 1;
    }
    return 1;
}

std::string offsetText(int seconds) {
    char buf[16];
    const int a = std::abs(seconds);
    // Hours and minutes of a GMT offset: 19800 s gives "+05:30" (19800/3600 = 5, 330 % 60 = 30)
    // and -18000 gives "-05:00"; leftover seconds are dropped.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return buf;
}

}  // namespace

CapturePhotoSettings CapturePhotoSettings::photoSettingsWithFormat(VideoCodecType codec) {
    // Shared by all threads; ids start at 1, so a default-constructed settings object (id 0) never
    // matches one made here.
    static std::atomic<int64_t> next{1};
    CapturePhotoSettings settings;
    settings.codec = codec;
    settings.uniqueID = next.fetch_add(1);
    return settings;
}

std::shared_ptr<CapturePhotoOutput> CapturePhotoOutput::make() {
    auto output = std::make_shared<CapturePhotoOutput>();
    // The output keeps only a weak reference to itself, so queued captures can find it without
    // keeping it alive.
    output->self_ = output;
    return output;
}

ImageProperties CapturePhotoOutput::stillMetadata(const CaptureDevice& device, CaptureDimensions dimensions,
                                                  CaptureVideoOrientation orientation) {
    auto& sim = SimulatedDevice::shared();
    const Date now = Date::now();
    DateFormatter formatter;
    formatter.dateFormat = "yyyy:MM:dd HH:mm:ss";
    const std::string stamp = formatter.string(now);
    const std::string offset = offsetText(TimeZone::current().secondsFromGMT(now));
    char subsec[8];
    // Milliseconds of the current second, zero-padded: 1234.5678 s gives 567, written "567"; 0.042
    // s gives "042".
    std::snprintf(subsec, sizeof subsec, "%03d",
                  static_cast<int>(std::fmod(now.secondsSince1970, 1.0) * 1000) % 1000);

    const auto format = device.activeFormat();
    // Without an active format the exposure numbers are derived from 30 fps.
    const double fps = format ? format->maxFrameRate() : 30;
    const CaptureLens& lens = device.lens();
    const CaptureSourceDescription& source = device.sourceDescription();
    const unsigned tag = exifOrientation(orientation);

    // Exposure time is one frame interval and ShutterSpeedValue its APEX value log2(1/t): at 30
    // fps, 1/30 s and about 4.91.
    ImageProperties exif = {
        {"ExposureTime", 1.0 / fps},
        {"ExposureProgram", 2},
        {"ExposureMode", 0},
        {"ExposureBiasValue", 0.0},
        {"ShutterSpeedValue", std::log2(fps)},
        {"MeteringMode", 5},
        {"Flash", 16},
        {"WhiteBalance", 0},
        {"SensingMethod", 2},
        {"ColorSpace", 1},
        {"DateTimeOriginal", stamp},
        {"DateTimeDigitized", stamp},
        {"OffsetTime", offset},
        {"OffsetTimeOriginal", offset},
        {"OffsetTimeDigitized", offset},
        {"SubsecTimeOriginal", subsec},
        {"SubsecTimeDigitized", subsec},
        {"PixelXDimension", dimensions.width},
        {"PixelYDimension", dimensions.height},
    };
    // Lens numbers go in only for a known lens; ApertureValue is the APEX 2·log2(N), so f/1.8
    // gives about 1.70.
    if (source.knownLens) {
        exif["FNumber"] = lens.fNumber;
        exif["ISOSpeedRatings"] = {static_cast<int>(lens.iso)};
        exif["ApertureValue"] = 2 * std::log2(lens.fNumber);
        exif["FocalLength"] = lens.focalLength;
        exif["FocalLenIn35mmFilm"] = static_cast<int>(lens.focalLength35mm);
    }
    if (!source.lensMake.empty()) exif["LensMake"] = source.lensMake;
    if (!source.lensModel.empty()) exif["LensModel"] = source.lensModel;
    ImageProperties tiff = {
        {"Software", sim.text("systemVersion")},
        {"DateTime", stamp},
        {"Orientation", tag},
        {"XResolution", 72},
        {"YResolution", 72},
        {"ResolutionUnit", 2},
    };
    if (!source.make.empty()) tiff["Make"] = source.make;
    if (!source.model.empty()) tiff["Model"] = source.model;
    // The top-level orientation and size repeat the TIFF orientation tag and the Exif pixel
    // dimensions.
    return ImageProperties{
        {kCGImagePropertyOrientation, tag},
        {kCGImagePropertyPixelWidth, dimensions.width},
        {kCGImagePropertyPixelHeight, dimensions.height},
        {kCGImagePropertyExifDictionary, exif},
        {kCGImagePropertyTIFFDictionary, tiff},
    };
}

bool CapturePhotoOutput::capturePhoto(const CapturePhotoSettings& settings,
                                      std::shared_ptr<CapturePhotoCaptureDelegate> delegate) {
    auto connection = connectionWithMediaType(MediaType::video);
    auto captureSession = session();
    // Any missing piece refuses the capture at once, before the delegate hears anything.
    if (!connection || !connection->isActive() || !connection->isEnabled() || !captureSession) return false;
    // The feed is captured now; the queued work reads this one even if the session later replaces
    // its feed.
    auto feed = captureSession->feed();

    photoQueue().async([weakSelf = self_, delegate = std::move(delegate), connection, feed, settings] {
        auto self = weakSelf.lock();
        // If the output is gone by the time the queue runs, the still is dropped and the delegate
        // is never called.
        if (!self) return;
        auto format = connection->device()->activeFormat();
        // Dimensions start as the active format's size (zero without a format) and are replaced by
        // the real frame's size when one exists.
        CaptureResolvedPhotoSettings resolved{settings.uniqueID, format ? format->dimensions() : CaptureDimensions{}};
        if (delegate) delegate->willCapturePhoto(*self, resolved);

        std::optional<FrameFeed::Frame> frame = feed ? feed->latestFrame() : std::nullopt;
        std::optional<std::string> error;
        Bytes data;
        double timestamp = RunLoop::main().now();
        ImageProperties metadata;
        if (frame) {
            // Back to the sensor's orientation; the orientation tag tells viewers how to turn it.
            cv::Mat sensor = capture_detail::rotateQuarterTurns(capture_detail::readBGR(*frame->buffer), -frame->quarterTurns);
            resolved.photoDimensions = {sensor.cols, sensor.rows};
            timestamp = frame->time;
            metadata = stillMetadata(*connection->device(), resolved.photoDimensions, connection->videoOrientation());
            Bitmap bitmap = capture_detail::bitmapFromBGR(sensor);
            // Speed priority encodes at quality 0.8; balanced and quality both use 0.9.
            auto encoded = encodeJPEG(bitmap, settings.photoQualityPrioritization == PhotoQualityPrioritization::speed ? 0.8 : 0.9,
                                      metadata);
            if (encoded.ok()) data = std::move(encoded.data);
            else error = "The still could not be encoded: " + encoded.error;
        } else {
            // Without a frame the metadata still describes the camera with the format's size, and
            // the timestamp stays the main run loop's current time.
            metadata = stillMetadata(*connection->device(), resolved.photoDimensions, connection->videoOrientation());
            error = "The camera has not delivered a frame";
        }
        CapturePhoto photo(std::move(metadata), std::move(data), timestamp, resolved);
        if (delegate) delegate->didFinishProcessingPhoto(*self, photo, error);
    });
    return true;
}

}  // namespace kit
