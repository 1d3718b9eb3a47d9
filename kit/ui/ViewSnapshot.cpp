/*
 * Renders the view once into a bitmap at the main screen's scale, wraps it in a scale-to-fill
 * image view and places that view at the source view's frame.
 */
#include "kit/ui/ViewSnapshot.h"

#include "kit/ui/Renderer.h"
#include "kit/ui/Screen.h"

namespace kit {

std::shared_ptr<ImageView> snapshotView(View& view) {
    double scale = Screen::main().scale();
    auto bitmap = std::make_shared<const Bitmap>(renderView(view, scale));
    auto snapshot = ImageView::make(Image::fromBitmap(std::move(bitmap), scale));
    snapshot->setContentMode(ContentMode::scaleToFill);
    snapshot->setFrame(view.frame());
    return snapshot;
}

}  // namespace kit
