#pragma once
// Pixel conversions between OpenCV images and camera pixel buffers, internal to the capture
// module. (kit's OpenCV users are capture, vision's registration and foundation's Parallel.cpp;
// the app never calls OpenCV.)
//
// Bi-planar YUV frames use the BT.601 matrix: '420f' in full range (as JPEG does), '420v' in video
// range (luma 16-235, chroma 16-240). Chroma is the average of each 2x2 block.
#include <opencv2/core.hpp>

#include "kit/foundation/Parallel.h"
#include "kit/graphics/Bitmap.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit::capture_detail {

// OpenCV is kept on the calling thread in thread-sanitised builds (see kit/foundation/Parallel.h);
// every function below calls it.
using kit::keepOpenCVSerialUnderThreadSanitizer;

// Writes an 8-bit BGR image of the buffer's size into the buffer, in the buffer's format.
void writeBGR(const cv::Mat& bgr, PixelBuffer& out);

// The buffer as an 8-bit BGR image.
cv::Mat readBGR(const PixelBuffer& in);

// Turns an image by quarter turns clockwise (any integer; taken modulo 4).
cv::Mat rotateQuarterTurns(const cv::Mat& image, int turns);

// An 8-bit BGR image as RGBA (opaque).
Bitmap bitmapFromBGR(const cv::Mat& bgr);

}  // namespace kit::capture_detail
