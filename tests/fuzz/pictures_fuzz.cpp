// Pictures from outside (OBS shots, capture cards, page uploads): any bytes
// decode to a whole picture or fail with a text.
#include "core/base/image.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

namespace {

void check(const Result<RgbaImage>& img) {
    if (!img) {
        fuzz::require(!img.error().empty(), "a failure has a text");
        return;
    }
    fuzz::require(img->width() > 0 && img->height() > 0, "a decoded picture has pixels");
    fuzz::require(img->bytes().size() == static_cast<size_t>(img->width()) * img->height() * 4,
                  "every pixel is there");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::text_of(data, size);
    check(decode_png(bytes));
    check(decode_jpeg(bytes));
    check(decode_image(bytes));
    return 0;
}
