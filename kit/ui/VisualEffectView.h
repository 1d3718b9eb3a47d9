#pragma once
#include <memory>
#include <optional>

#include "kit/ui/View.h"

namespace kit {

enum class BlurEffectStyle {
    light, dark, regular, prominent,
    systemUltraThinMaterial, systemThinMaterial, systemMaterial, systemThickMaterial, systemChromeMaterial,
    systemUltraThinMaterialDark, systemThinMaterialDark, systemMaterialDark, systemThickMaterialDark,
    systemUltraThinMaterialLight, systemThinMaterialLight, systemMaterialLight, systemThickMaterialLight
};

struct BlurEffect {
    BlurEffectStyle style = BlurEffectStyle::regular;
    bool operator==(const BlurEffect&) const = default;
};

// The visual-effect view role: a frosted layer over what lies behind, with a content view for
// subviews. The renderer blurs what lies behind the view (a Gaussian blur whose width the style
// sets) and the view lays the style's tint over it.
class VisualEffectView : public View {
public:
    static std::shared_ptr<VisualEffectView> make(std::optional<BlurEffect> effect) {
        return std::make_shared<VisualEffectView>(effect);
    }
    explicit VisualEffectView(std::optional<BlurEffect> effect);

    std::optional<BlurEffect> effect() const { return effect_; }
    void setEffect(std::optional<BlurEffect> effect);
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // The blur's standard deviation in points for the current effect (0: no blur).
    double blurSigma() const;
    // The translucent colour laid over the blur for the current effect and interface style.
    Color tintColorForEffect() const;

    void layoutSubviews() override;
    bool hasContents() const override { return effect_.has_value(); }
    void drawContents(GraphicsContext& context) const override;

private:
    std::optional<BlurEffect> effect_;
    std::shared_ptr<View> contentView_;
};

}  // namespace kit
