#pragma once
#include <string>

namespace velmora {

// A number as the console lines show it: the shortest text that reads back as the same double,
// with ".0" on whole numbers (130.33333333333334, 100.0).
std::string doubleText(double value);

}  // namespace velmora
