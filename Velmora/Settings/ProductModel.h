#pragma once
#include <string>
#include <vector>

namespace velmora {

// One product of the showcase: its identity in the lists, its position in its list (the scroll
// identifier of a lens card), its picture (an image of the app's assets), its localised name and
// text, and the address of its page in the maker's web shop.
struct ProductModel {
    std::string id;
    int index = 0;
    std::string imageResource;
    std::string title;
    std::string description;
    std::string urlString;
};

// The catalogue, built once on first use (safe if first used from two threads at once), with the
// texts of the locale in force then: 7 lenses with square 210 × 210 pictures and 8 filters with
// 150 × 200 pictures.
const std::vector<ProductModel>& lenses();
const std::vector<ProductModel>& filters();

}  // namespace velmora
