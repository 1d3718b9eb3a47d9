#include "kit/imageio/RawDecoding.h"

#include <libraw/libraw.h>

#include "kit/imageio/DecodeLimits.h"

#include <memory>

namespace kit {

namespace {

// Opens the data and checks the sizes its header claims; an empty error means ready to develop.
std::unique_ptr<LibRaw> openRAW(const Bytes& data, std::string& error) {
    if (data.empty()) {
        error = "the RAW data is empty";
        return nullptr;
    }
    // LibRaw's object is large (hundreds of kilobytes): never on the stack.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    int rc = raw->open_buffer(const_cast<uint8_t*>(data.data()), data.size());
    if (rc != LIBRAW_SUCCESS) {
        error = std::string("LibRaw cannot read the RAW data: ") + libraw_strerror(rc);
        return nullptr;
    }
    const auto& sizes = raw->imgdata.sizes;
    if (auto refusal = imageSizeRefusal(sizes.raw_width, sizes.raw_height)) {
        error = "the RAW sensor data: " + *refusal;
        return nullptr;
    }
    if (auto refusal = imageSizeRefusal(sizes.width, sizes.height)) {
        error = "the RAW picture: " + *refusal;
        return nullptr;
    }
    return raw;
}

}  // namespace

ImageInfo readRAWInfo(const Bytes& data) {
    ImageInfo info;
    info.format = ImageFormat::raw;
    auto raw = openRAW(data, info.error);
    if (!raw) return info;
    const auto& sizes = raw->imgdata.sizes;
    bool quarterTurn = sizes.flip & 4;
    info.width = quarterTurn ? sizes.height : sizes.width;
    info.height = quarterTurn ? sizes.width : sizes.height;
    return info;
}

DecodeResult developRAW(const Bytes& data, RawDevelopSize size) {
    DecodeResult result;
    auto raw = openRAW(data, result.error);
    if (!raw) return result;
    int rc = LIBRAW_SUCCESS;
    auto& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.output_color = 1;  // sRGB
    params.half_size = size == RawDevelopSize::half ? 1 : 0;
    params.user_qual = 1;  // a quick, sound demosaic (VNG-class quality is not needed on a phone screen)
    if ((rc = raw->unpack()) != LIBRAW_SUCCESS) {
        result.error = std::string("LibRaw cannot unpack the RAW data: ") + libraw_strerror(rc);
        return result;
    }
    if ((rc = raw->dcraw_process()) != LIBRAW_SUCCESS) {
        result.error = std::string("LibRaw cannot develop the RAW data: ") + libraw_strerror(rc);
        return result;
    }
    int err = 0;
    libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> holder(img, LibRaw::dcraw_clear_mem);
    if (!img || err != LIBRAW_SUCCESS || img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 ||
        (img->colors != 3 && img->colors != 1)) {
        result.error = std::string("LibRaw gave no picture for the RAW data: ") + libraw_strerror(err);
        return result;
    }
    Bitmap out(img->width, img->height);
    const uint8_t* src = img->data;
    for (size_t i = 0, n = static_cast<size_t>(img->width) * img->height; i < n; ++i) {
        uint8_t* d = out.pixels.data() + i * 4;
        if (img->colors == 3) {
            d[0] = src[0], d[1] = src[1], d[2] = src[2];
            src += 3;
        } else {
            d[0] = d[1] = d[2] = *src++;
        }
        d[3] = 255;
    }
    result.bitmap = std::move(out);
    return result;
}

}  // namespace kit
