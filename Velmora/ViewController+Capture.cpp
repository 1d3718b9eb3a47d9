// The camera screen: capture session, cameras and focus.
#include "Velmora/ViewController.h"

#include "kit/capture/CaptureDevice.h"

namespace velmora {

void ViewController::setupCaptureSession() {}
void ViewController::configureDevices() {}
void ViewController::configureVideoOutput() {}
// Every device gets a null format here, so any use of the result has to handle a null pointer.
std::shared_ptr<const kit::CaptureDeviceFormat> ViewController::bestFormat(const kit::CaptureDevice&) { return nullptr; }
void ViewController::changeCamera(ActiveBackCamera) {}
void ViewController::updateCameraIcon(ActiveBackCamera) {}
void ViewController::focusAtPoint(kit::Point) {}
void ViewController::switchCamera() {}
// A tap on the preview is handed unchanged to focusAtPoint, so how focus is chosen lives there.
void ViewController::didTapOnView(kit::Point point) { focusAtPoint(point); }

}  // namespace velmora
