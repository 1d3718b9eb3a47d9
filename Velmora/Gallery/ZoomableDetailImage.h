#pragma once
#include <memory>
#include <vector>

#include "Velmora/Gallery/ImageFormatSelectorView.h"
#include "kit/imageio/ImageProperties.h"
#include "kit/photos/Asset.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Coder;
}

namespace velmora {

// One page of the pager: a photograph fitted to the screen on black, zoomable from 1× to 5× by
// pinch and double tap. A photograph with both a RAW and a JPEG resource shows the JPEG/RAW
// selector; "RAW" develops the RAW data into the page (half size for the screen, the full sensor
// once the user zooms in past 2×), "JPEG" brings back the library's full-size rendition.
class ZoomableDetailImage : public kit::ViewController,
                            public kit::ScrollViewDelegate,
                            public kit::GestureRecognizerDelegate {
public:
    static std::shared_ptr<ZoomableDetailImage> make(kit::AssetPtr asset, int index) {
        return std::make_shared<ZoomableDetailImage>(std::move(asset), index);
    }
    ZoomableDetailImage(kit::AssetPtr asset, int index);
    explicit ZoomableDetailImage(const kit::Coder& coder);  // stops the app: built in code only

    const kit::AssetPtr asset;
    std::shared_ptr<kit::TapGestureRecognizer> doubleTap;
    int index;
    std::vector<kit::AssetResource> assetResources;
    std::shared_ptr<kit::View> totalContainer;
    std::shared_ptr<kit::ScrollView> scrollView;
    std::shared_ptr<kit::ImageView> imgView;
    std::shared_ptr<kit::ActivityIndicatorView> spinner;
    std::shared_ptr<ImageFormatSelectorView> formatSelectorView;

    void setupFormatSelector();
    void setupSpinner();
    void loadRawImage(const kit::AssetResource& resource);
    void setupImageLayout();
    void toggleZoom(kit::Point point);
    void centerZoomedContent();
    void didDoubleTap(kit::GestureRecognizer& recognizer);
    // The format handler: "JPEG" reloads the full-size rendition, anything else the RAW.
    void formatSelected(const std::string& format);

    // Whether the RAW rendition is on screen, and whether it is the full-size one.
    bool isShowingRaw() const { return rawShown_; }
    bool isShowingFullSizeRaw() const { return rawFullSize_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    kit::View* viewForZooming(kit::ScrollView& scrollView) override;
    void scrollViewDidZoom(kit::ScrollView& scrollView) override;
    bool shouldRecognizeSimultaneously(kit::GestureRecognizer& recognizer, kit::GestureRecognizer& other) override {
        return true;
    }

    // The picture shown when RAW data fails to arrive or to develop.
    static std::shared_ptr<kit::Image> failureImage();

private:
    void developFullSizeRaw();
    std::shared_ptr<const kit::Bytes> rawData_;  // the RAW resource's data, once it has arrived
    uint64_t renditionGeneration_ = 0;         // bumps whenever a load starts: stale results drop
    bool rawShown_ = false;
    bool rawFullSize_ = false;
    bool developingFull_ = false;
};

}  // namespace velmora
