// The camera screen's exposure controls: the exposure ruler, the self-timer switch and the entry
// points of the App Intents.
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/Console.h"
#include "kit/ui/Button.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/Label.h"

namespace velmora {

void ViewController::updateCaptureTimeFromRuler() {
    const double step = ruler::stepForOffset(pickerView->scrollerIndicator->contentOffset().x);
    if (step != distanceDiscrete) {
        distanceDiscrete = step;
        feedbackGenerator->selectionChanged();
    }
    captureTime = step + 1;
    timeLabel->setText(ruler::timeText(captureTime));
}

void ViewController::scrollViewDidScroll(kit::ScrollView&) { updateCaptureTimeFromRuler(); }

void ViewController::scrollViewWillEndDragging(kit::ScrollView&, kit::Point velocity, kit::Point&) {
    // A fling snaps once its deceleration has ended; a lift at rest snaps now.
    if (velocity.x == 0) snapRulerToStep();
}

void ViewController::scrollViewDidEndDecelerating(kit::ScrollView&) { snapRulerToStep(); }

void ViewController::snapRulerToStep() {
    pickerView->scrollerIndicator->setContentOffset({ruler::offsetForStep(distanceDiscrete), 0}, true);
}

void ViewController::setCaptureTime(double seconds) {
    captureTime = seconds;
    const double step = seconds - 1;
    if (step != distanceDiscrete) {
        distanceDiscrete = step;
        feedbackGenerator->selectionChanged();
    }
    // Reported back as a scroll: updateCaptureTimeFromRuler derives the same step, no second tick.
    pickerView->scrollerIndicator->setContentOffset({ruler::offsetForStep(step), 0});
    timeLabel->setText(ruler::timeText(distanceDiscrete + 1));
}

void ViewController::didTapTimerButton() {
    delayTimerButton->setSelected(!delayTimerButton->isSelected());
    isTimerActive = !isTimerActive;
}

void ViewController::appOpened() {
    kit::print("App opened");
    progressView->resetProgressLayer();
}

void ViewController::setExposureTime(std::optional<long long> seconds) {
    progressView->resetProgressLayer();
    setCaptureTime(exposureSecondsFromIntent(seconds));
}

}  // namespace velmora
