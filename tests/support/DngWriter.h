#pragma once
#include <cstdint>
#include <filesystem>

namespace testsupport {

// Writes a small, valid DNG of a flat colour: an RGGB Bayer mosaic of `width` × `height`
// 16-bit samples whose red, green and blue sites hold the given values (0…65535), with the
// tags a RAW developer needs (DNG version, CFA pattern, colour matrix, white level). No camera
// file is shipped with the tests: they make their own. Returns false when the file cannot be
// written.
bool writeFlatDNG(const std::filesystem::path& path, int width, int height, uint16_t red, uint16_t green, uint16_t blue);

}  // namespace testsupport
