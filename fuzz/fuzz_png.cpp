// PNG reading into a display-sized surface and into a thumbnail-sized one: the picture must fit
// or the surface stays unchanged.
#include "fuzz_support.h"

#include "frontend/png_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

namespace {

void read_into(int w, int h) {
    UiSurface s;
    s.w = w;
    s.h = h;
    s.pixels.assign(size_t(w) * size_t(h), 0x1234);
    const UiSurface before = s;
    const bool ok = png_read_into(s, "in.png");
    if (s.w != w || s.h != h || s.pixels.size() != before.pixels.size()) std::abort();
    if (!ok && s.pixels != before.pixels) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.png", data, size)) std::abort();
    read_into(PNG_MAX_W, PNG_MAX_H);
    read_into(UI_THUMB_W, UI_THUMB_H);
    return 0;
}
