// Feeds arbitrary bytes to DecodePng in both output forms. Where it and libpng both accept a file,
// their 8-bit RGBA pictures must be the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/png/png_decoder.h"
#include "tests/shared/png/png_reference.h"

namespace {

// Small enough that the fuzzer's memory limit is never the reason a file fails.
constexpr qn::png::PngSizeLimit kLimit{1024, 1024};

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_png: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qn::png;
    UCHAR* raw = nullptr;
    ULONG width = 0, height = 0;
    if (NT_SUCCESS(DecodePng(data, size, false, &raw, &width, &height, kLimit))) {
        FreePngPixels(raw);
    }

    UCHAR* pixels = nullptr;
    if (!NT_SUCCESS(DecodePng(data, size, true, &pixels, &width, &height, kLimit)))
        return 0;
    uint32_t refWidth = 0, refHeight = 0;
    test::Bytes reference;
    if (test::DecodeRgbaWithLibpng(data, size, &refWidth, &refHeight, &reference)) {
        if (refWidth != width || refHeight != height)
            Fail("size differs from libpng");
        if (std::memcmp(reference.data(), pixels, reference.size()) != 0) {
            Fail("pixels differ from libpng");
        }
    }
    FreePngPixels(pixels);
    return 0;
}
