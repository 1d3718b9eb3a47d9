/*
 * Writes a single-strip, uncompressed 16-bit colour-filter-array image through libtiff and adds
 * the DNG tags a raw developer reads. It then fills the image row by row with a two-by-two mosaic
 * of the three given sample values. Every tag is set before the first scanline is written. The
 * file is closed whether or not the writing succeeded.
 */
#include "DngWriter.h"

#include <tiffio.h>

#include <vector>

namespace testsupport {

bool writeFlatDNG(const std::filesystem::path& path, int width, int height, uint16_t red, uint16_t green, uint16_t blue) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // TIFFOpen gives null when the file cannot be created, and then nothing is written.
    if (!tif) return false;
    static const uint8_t dngVersion[4] = {1, 4, 0, 0};
    static const uint8_t backwardVersion[4] = {1, 1, 0, 0};
    static const uint16_t cfaDim[2] = {2, 2};
    static const uint8_t cfaPattern[4] = {0, 1, 1, 2};  // R G / G B
    // The identity camera-to-XYZ guess of a neutral sensor: enough for a developer to run.
    static const float colorMatrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    static const float asShotNeutral[3] = {1, 1, 1};
    // The white level is the top of the 16-bit range, so a sample of 65535 is full scale and half
    // of it is mid-level.
    const uint32_t whiteLevel = 65535;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // One strip holds the whole image, so the scanlines must go in order from row 0 into that
    // single uncompressed strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_MAKE, "Velmora");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Sensor");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backwardVersion);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Velmora Test Sensor");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfaDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfaPattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, asShotNeutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    // The white level is passed as a count of one plus a pointer to a 32-bit value, not as a plain
    // integer like the tags above.
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &whiteLevel);
    std::vector<uint16_t> row(static_cast<size_t>(width));
    bool ok = true;
    // The loop stops after the first failed scanline, so later rows are not attempted and false is
    // returned once the file is closed.
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
            // Even rows alternate red and green, and odd rows alternate green and blue, matching
            // cfaPattern. For width 4, row 1 is green, blue, green, blue.
            row[x] = evenRow ? (evenCol ? red : green) : (evenCol ? green : blue);
        }
        // TIFFWriteScanline returns 1 on success, and any other result marks the write as failed.
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    // The result of closing is not checked, so the return value reflects only the scanline writes.
    TIFFClose(tif);
    return ok;
}

}  // namespace testsupport
