/*
 * Builds one page of the pager. A black root view holds a scroll view whose zoomed view is a
 * container with the image view, plus a centred spinner and, when the asset has both RAW and JPEG
 * resources, a format selector. viewDidLoad assembles these and loads the library rendition
 * through loadAsset. Picking "RAW" fetches the resource's bytes, develops them at half size on a
 * worker queue and shows the result on the main queue; zooming past 2× then develops the full size
 * from the kept bytes. Each load stamps itself with renditionGeneration_, and a result whose stamp
 * no longer matches is dropped.
 */
#include "Velmora/Gallery/ZoomableDetailImage.h"

#include <mutex>

#include "Velmora/Gallery/AIPhotoManager.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/imageio/RawDecoding.h"
#include "kit/photos/AssetResourceManager.h"
#include "kit/photos/UTType.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/PanGestureRecognizer.h"

namespace velmora {

namespace {
// An identifier with no known type gives no UTType, so the resource counts as not conforming.
bool conformsTo(const kit::AssetResource& r, const kit::UTType& type) {
    auto t = kit::UTType::fromIdentifier(r.uniformTypeIdentifier);
    return t && t->conforms(type);
}
// Zooming in past this scale swaps the half-size RAW rendition for the full-size one.
constexpr double fullSizeRawZoom = 2.0;
}  // namespace

// The views are only created here; viewDidLoad adds them to the hierarchy and sets up layout.
ZoomableDetailImage::ZoomableDetailImage(kit::AssetPtr a, int i)
    : asset(std::move(a)),
      index(i),
      totalContainer(kit::View::make()),
      scrollView(kit::ScrollView::make()),
      imgView(kit::ImageView::make()),
      spinner(kit::ActivityIndicatorView::make(kit::ActivityIndicatorStyle::large)) {
    imgView->setContentMode(kit::ContentMode::scaleAspectFit);
    imgView->setUserInteractionEnabled(true);
    imgView->setAccessibilityIdentifier("imgView");
}

// Delegates to a page with no asset only so that the members are built before the app is stopped.
ZoomableDetailImage::ZoomableDetailImage(const kit::Coder&) : ZoomableDetailImage(nullptr, 0) {
    kit::fatal("init(coder:) has not been implemented");
}

// Always-original rendering keeps the grey tint instead of the image view's own tint colour.
std::shared_ptr<kit::Image> ZoomableDetailImage::failureImage() {
    return kit::Image::systemNamed("exclamationmark.triangle")
        ->withTintColor(kit::Color::systemGray(), kit::ImageRenderingMode::alwaysOriginal);
}

// The order matters: the spinner and the selector are added to the root after the scroll view, so
// they sit above it. The image is loaded last, once the views and zoom limits are in place.
void ZoomableDetailImage::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    auto& root = view();
    root->setBackgroundColor(kit::Color::black());
    root->addSubview(scrollView);
    scrollView->addSubview(totalContainer);
    setupSpinner();
    totalContainer->addSubview(imgView);
    setupFormatSelector();
    // shared_from_this needs the page to be owned by a shared_ptr, which make provides.
    auto self = std::static_pointer_cast<ZoomableDetailImage>(shared_from_this());
    // Letting the pinch run alongside other recognizers is what shouldRecognizeSimultaneously
    // returning true is for.
    scrollView->pinchGestureRecognizer()->delegate = std::static_pointer_cast<kit::GestureRecognizerDelegate>(self);
    scrollView->delegate = std::static_pointer_cast<kit::ScrollViewDelegate>(self);
    scrollView->minimumZoomScale = 1;
    scrollView->maximumZoomScale = 5;
    scrollView->bouncesZoom = true;
    std::weak_ptr<ZoomableDetailImage> weak = self;
    // The recognizer is held by the page, so its handler captures only a weak pointer to avoid a
    // cycle.
    doubleTap = kit::TapGestureRecognizer::make([weak](kit::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->didDoubleTap(r);
    });
    doubleTap->numberOfTapsRequired = 2;
    totalContainer->addGestureRecognizer(doubleTap);
    setupImageLayout();
}

// Hidden and stopped until a load starts it, so the first library load shows no spinner.
void ZoomableDetailImage::setupSpinner() {
    view()->addSubview(spinner);
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        spinner->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
        spinner->centerYAnchor().constraintEqualTo(view()->centerYAnchor()),
    });
    spinner->hidesWhenStopped = true;
    spinner->stopAnimating();
}

void ZoomableDetailImage::setupImageLayout() {
    // The completion is empty because nothing was started that would need stopping.
    loadAsset(imgView, asset, [](bool) {});
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->showsVerticalScrollIndicator = false;
    // The scroll view fills the page; at scale 1 the container and the image view fill the
    // scroll view (their frames follow its size in viewDidLayoutSubviews, since the zoom
    // transform owns the container's frame while zoomed).
}

// At scale 1, the transform is reset before the frame is set, because a frame cannot be assigned
// cleanly under a scale transform. While zoomed, only the scroll view follows the root's bounds.
// The image view takes the container's bounds, not its frame, so it stays at the unscaled size and
// grows only through the container's transform.
void ZoomableDetailImage::viewDidLayoutSubviews() {
    kit::Rect b = view()->bounds();
    if (scrollView->frame() != b) scrollView->setFrame(b);
    if (scrollView->zoomScale() == 1) {
        totalContainer->setTransform({});
        totalContainer->setFrame(kit::Rect(0, 0, b.width(), b.height()));
        scrollView->setContentSize(b.size);
    }
    imgView->setFrame(totalContainer->bounds());
}

void ZoomableDetailImage::setupFormatSelector() {
    // Resources are read once; with no asset the list stays empty and the selector is not shown.
    if (assetResources.empty() && asset) assetResources = kit::AssetResource::assetResources(*asset);
    bool hasRaw = false, hasJpeg = false;
    for (const auto& r : assetResources) {
        hasRaw = hasRaw || conformsTo(r, kit::UTType::rawImage());
        hasJpeg = hasJpeg || conformsTo(r, kit::UTType::jpeg());
    }
    // For example, [RAW, JPEG] shows the selector, while a single HEIC resource logs and returns.
    if (!(hasRaw && hasJpeg)) {
        kit::print("asset resources for this asset did not contain both raw image and jpeg");
        return;
    }
    // A selector left from an earlier call is reused. It is pinned 20 points in from the trailing
    // edge and above the safe area's bottom, at its fitting width.
    if (!formatSelectorView) formatSelectorView = ImageFormatSelectorView::make();
    view()->addSubview(formatSelectorView);
    formatSelectorView->layer()->setZPosition(2);
    formatSelectorView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        formatSelectorView->trailingAnchor().constraintEqualTo(view()->trailingAnchor(), -20),
        formatSelectorView->bottomAnchor().constraintEqualTo(view()->safeAreaLayoutGuide()->bottomAnchor(), -20),
        formatSelectorView->widthAnchor().constraintEqualToConstant(formatSelectorView->fittingWidth()),
    });
    std::weak_ptr<ZoomableDetailImage> weak = std::static_pointer_cast<ZoomableDetailImage>(shared_from_this());
    formatSelectorView->onFormatSelected = [weak](const std::string& format) {
        if (auto s = weak.lock()) s->formatSelected(format);
    };
}

void ZoomableDetailImage::formatSelected(const std::string& format) {
    kit::print("The user selected " + format);
    // Bumping the generation drops any RAW half-size or full-size result still in flight. The
    // spinner runs until loadAsset reports back, whatever the outcome.
    if (format == "JPEG") {
        ++renditionGeneration_;
        rawShown_ = rawFullSize_ = false;
        imgView->setImage(nullptr);
        spinner->startAnimating();
        std::weak_ptr<kit::ActivityIndicatorView> weakSpinner = spinner;
        loadAsset(imgView, asset, [weakSpinner](bool) {
            if (auto s = weakSpinner.lock()) s->stopAnimating();
        });
        return;
    }
    // Only the first RAW-conforming resource is loaded. Any other string with no RAW resource does
    // nothing.
    for (const auto& r : assetResources)
        if (conformsTo(r, kit::UTType::rawImage())) return loadRawImage(r);
}

void ZoomableDetailImage::loadRawImage(const kit::AssetResource& resource) {
    // Chunks arrive on the resource manager's worker thread; the buffer is theirs until the
    // completion, which runs after the last chunk.
    auto buffer = std::make_shared<kit::Bytes>();
    kit::AssetResourceRequestOptions options;
    // Lets a resource that is not stored on the device be downloaded.
    options.isNetworkAccessAllowed = true;
    // A full-size load still running must not put its picture over the RAW one.
    forgetLoadedAsset(*imgView);
    imgView->setImage(nullptr);
    spinner->startAnimating();
    // The captured generation is what the develop results are checked against.
    uint64_t generation = ++renditionGeneration_;
    rawShown_ = rawFullSize_ = false;
    // Clearing the bytes stops developFullSizeRaw from developing the previous RAW while this one
    // loads.
    rawData_.reset();
    std::weak_ptr<ZoomableDetailImage> weak = std::static_pointer_cast<ZoomableDetailImage>(shared_from_this());
    kit::AssetResourceManager::defaultManager().requestData(
        resource, options, [buffer](const kit::Bytes& chunk) { buffer->insert(buffer->end(), chunk.begin(), chunk.end()); },
        [weak, buffer, generation](std::optional<kit::PhotosError> error) {
            // A failed request logs and shows the failure picture on the main queue.
            if (error) {
                std::string text = error->localizedDescription;
                kit::DispatchQueue::main().async([weak, text] {
                    kit::print("Error loading image data: " + text);
                    if (auto s = weak.lock()) {
                        s->imgView->setImage(failureImage());
                        s->spinner->stopAnimating();
                    }
                });
                return;
            }
            // Developing takes a while: it runs on a worker queue and only the result comes to
            // the main queue, so the pager keeps turning while a RAW develops.
            kit::DispatchQueue::global(kit::QoS::userInitiated).async([weak, buffer, generation] {
                auto developed = std::make_shared<kit::DecodeResult>(kit::developRAW(*buffer, kit::RawDevelopSize::half));
                kit::DispatchQueue::main().async([weak, buffer, generation, developed] {
                    auto s = weak.lock();
                    if (developed->ok()) {
                        kit::print("we got a valid image ... ");
                        // The log line is printed even for a stale result. For example, RAW picked
                        // (generation 3) then JPEG (generation 4) before developing ends: 3 ≠ 4,
                        // so the picture is dropped.
                        if (!s || s->renditionGeneration_ != generation) return;
                        s->spinner->stopAnimating();
                        s->imgView->setImage(
                            kit::Image::fromBitmap(std::make_shared<const kit::Bitmap>(std::move(developed->bitmap))));
                        s->rawShown_ = true;
                        s->rawData_ = buffer;
                        // If the user has already zoomed past 2×, scrollViewDidZoom will not fire
                        // again until the next zoom, so the full size is started here.
                        if (s->scrollView->zoomScale() > fullSizeRawZoom) s->developFullSizeRaw();
                    } else {
                        kit::print("Failed to create image from data.");
                        if (!s || s->renditionGeneration_ != generation) return;
                        s->imgView->setImage(failureImage());
                        s->spinner->stopAnimating();
                    }
                });
            });
        });
}

void ZoomableDetailImage::developFullSizeRaw() {
    // The guards allow a single full-size develop, and only after the half-size RAW is shown with
    // its bytes kept.
    if (!rawShown_ || rawFullSize_ || developingFull_ || !rawData_) return;
    developingFull_ = true;
    // The generation is read, not bumped, so a load started meanwhile discards this result.
    uint64_t generation = renditionGeneration_;
    auto data = rawData_;
    std::weak_ptr<ZoomableDetailImage> weak = std::static_pointer_cast<ZoomableDetailImage>(shared_from_this());
    kit::DispatchQueue::global(kit::QoS::userInitiated).async([weak, data, generation] {
        auto developed = std::make_shared<kit::DecodeResult>(kit::developRAW(*data, kit::RawDevelopSize::full));
        kit::DispatchQueue::main().async([weak, generation, developed] {
            auto s = weak.lock();
            if (!s) return;
            // Cleared whatever the outcome, so a failed develop is tried again on the next zoom
            // past 2×.
            s->developingFull_ = false;
            if (s->renditionGeneration_ != generation || !developed->ok()) return;
            s->imgView->setImage(kit::Image::fromBitmap(std::make_shared<const kit::Bitmap>(std::move(developed->bitmap))));
            s->rawFullSize_ = true;
        });
    });
}

// The container, not the image view, is scaled, which keeps the image view's frame unscaled for
// viewDidLayoutSubviews.
kit::View* ZoomableDetailImage::viewForZooming(kit::ScrollView&) { return totalContainer.get(); }

void ZoomableDetailImage::scrollViewDidZoom(kit::ScrollView&) {
    centerZoomedContent();
    // Called on every zoom step; developFullSizeRaw's guards turn repeated calls into no-ops.
    if (scrollView->zoomScale() > fullSizeRawZoom) developFullSizeRaw();
}

void ZoomableDetailImage::didDoubleTap(kit::GestureRecognizer& recognizer) { toggleZoom(recognizer.locationIn(view().get())); }

void ZoomableDetailImage::toggleZoom(kit::Point point) {
    // Any scale other than 1 (zoomed in or mid-bounce) goes back to 1, animated.
    if (scrollView->zoomScale() != 1) {
        scrollView->setZoomScale(1, true);
        return;
    }
    // The rectangle is 1/M of the image view around the tap, so zooming to it reaches the maximum
    // scale. For example, 390×844 with M = 5 gives 78×168.8. The image view fills the container
    // from the origin, so its coordinates are the container's.
    double M = scrollView->maximumZoomScale;
    kit::Size size = imgView->frame().size;
    kit::Point p = imgView->convertPointFrom(point, scrollView.get());
    double w = size.width / M, h = size.height / M;
    scrollView->zoomToRect(kit::Rect(p.x - w / 2, p.y - h / 2, w, h), true);
}

void ZoomableDetailImage::centerZoomedContent() {
    double z = scrollView->zoomScale();
    // While zoomed, automatic inset adjustment is turned off so that only the insets set below
    // apply.
    auto wanted = z > 1 ? kit::ContentInsetAdjustmentBehavior::never : kit::ContentInsetAdjustmentBehavior::automatic;
    if (scrollView->contentInsetAdjustmentBehavior() != wanted) scrollView->setContentInsetAdjustmentBehavior(wanted);
    if (z <= 1) {
        scrollView->setContentInset({});
        return;
    }
    auto image = imgView->image();
    if (!image) return;
    kit::Rect f = totalContainer->frame();
    kit::Size s = image->size();
    if (s.width <= 0 || s.height <= 0) return;
    // r aspect-fits the image into the container's current frame. Take frame 780×1688, image
    // 4000×3000 and z = 2: r = 0.195, giving 780×585. Horizontally, 780 < 1560, so the inset is
    // (780 − 780)/2 = 0. Vertically, 1688 ≥ 1170, so the inset is (844 − content height)/2; with a
    // content height of 1688 that is −422.
    double r = std::min(f.width() / s.width, f.height() / s.height);
    double fw = s.width * r, fh = s.height * r;
    double horizontal = f.width() < fw * z ? (fw - f.width()) / 2
                                           : (scrollView->frame().width() - scrollView->contentSize().width) / 2;
    double vertical = f.height() < fh * z ? (fh - f.height()) / 2
                                          : (scrollView->frame().height() - scrollView->contentSize().height) / 2;
    scrollView->setContentInset(kit::EdgeInsets{vertical, horizontal, vertical, horizontal});
}

}  // namespace velmora
