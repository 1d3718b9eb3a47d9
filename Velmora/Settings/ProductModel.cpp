/*
 * Holds two fixed catalogues, lenses and filters. Each is built on first use from a table of image
 * names, titles and descriptions, then kept for the life of the program. build pairs the i-th
 * entry with the i-th page address from the shared links. Titles and descriptions are localized at
 * that first call, so a later language change does not reach them.
 */
#include "Velmora/Settings/ProductModel.h"

#include "Velmora/App/SettingsLinks.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Files.h"

namespace velmora {

namespace {

// One catalogue line: image name, title and description as raw strings, which build localizes.
struct Entry {
    const char* image;
    const char* title;
    const char* description;
};

// Each model gets a fresh id, its position as an int, the image name, the localized title and
// description, and the page at the same position. An entry with no page gets an empty string: 7
// lenses with 5 pages leave the last two without one. Extra pages are ignored.
std::vector<ProductModel> build(const std::vector<Entry>& entries, const std::vector<std::string>& pages) {
    std::vector<ProductModel> out;
    for (size_t i = 0; i < entries.size(); ++i)
        out.push_back({kit::makeUUID(), static_cast<int>(i), entries[i].image, kit::NSLocalizedString(entries[i].title),
                       kit::NSLocalizedString(entries[i].description), i < pages.size() ? pages[i] : std::string()});
    return out;
}

}  // namespace

const std::vector<ProductModel>& lenses() {
    // A function-local static, built once on the first call; the same list, ids included, is
    // returned afterwards.
    static const std::vector<ProductModel> list = build(
        {
            {"zentara_wide_210x210", "Zentara Wide 18mm",
             "A wide-angle lens that fits more of the scene into every frame with edge-to-edge sharpness and no visible distortion."},
            {"zentara_tele_210x210", "Zentara Tele 58mm",
             "A 2x telephoto lens for natural portraits and distant details, with multi-coated glass against flare."},
            {"zentara_macro_210x210", "Zentara Macro 75mm",
             "A macro lens that focuses from a few centimetres: textures, insects and flowers in sharp detail."},
            {"zentara_fisheye_210x210", "Zentara Fisheye 10mm",
             "A 180-degree fisheye lens for round, immersive views of skate parks, streets and small rooms."},
            {"zentara_anamorphic_210x210", "Zentara Anamorphic 1.55x",
             "A cinematic anamorphic lens with oval bokeh and horizontal flares for widescreen video."},
            {"zentara_portrait_210x210", "Zentara Portrait 85mm",
             "A portrait lens with flattering compression and a softly blurred background, even in low light."},
            {"zentara_ultrawide_210x210", "Zentara Ultra Wide 14mm",
             "An ultra-wide lens for architecture, interiors and landscapes, with low distortion at the corners."},
        },
        SettingsLinks::shared().lensPages);
    return list;
}

const std::vector<ProductModel>& filters() {
    // Same scheme as the lenses, paired with the filter pages.
    static const std::vector<ProductModel> list = build(
        {
            {"zentara_nd8_150x200", "Zentara ND8", "Takes away three stops of light: motion blur of water and clouds in daylight."},
            {"zentara_nd64_150x200", "Zentara ND64", "Six stops darker: long exposures of waterfalls and busy streets on a bright day."},
            {"zentara_nd1000_150x200", "Zentara ND1000", "Ten stops darker: seconds-long exposures at noon, smooth seas and empty squares."},
            {"zentara_cpl_150x200", "Zentara CPL", "A circular polariser: deeper blue skies and fewer reflections on water and glass."},
            {"zentara_blackmist_150x200", "Zentara Black Mist 1/4", "Softens highlights and skin for a gentle, filmic glow."},
            {"zentara_starcross_150x200", "Zentara Star Cross", "Turns points of light into six-pointed stars at night."},
            {"zentara_gnd8_150x200", "Zentara GND8 Soft", "A soft graduated filter that balances a bright sky with a darker foreground."},
            {"zentara_vnd_150x200", "Zentara VND 2-5 Stops", "A variable ND filter: turn the ring for two to five stops less light."},
        },
        SettingsLinks::shared().filterPages);
    return list;
}

}  // namespace velmora
