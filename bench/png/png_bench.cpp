// PNG decoding speed beside libpng (end to end, to 8-bit RGBA), and inflate alone beside zlib and
// libdeflate, on the same pictures, made here with libpng.
//
// Figures are megabytes per second of output: RGBA bytes end to end, inflated bytes for inflate.
// "ours" inflate copies its output into one buffer as the others write it; "ours_streamed" reads
// it in the window, as the PNG decoder does.
// Every decoder skips the checksums it can skip: libpng ignores CRCs and the Adler-32, zlib is
// told not to check the Adler-32 (libdeflate always checks it).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "shared/png/inflate.h"
#include "shared/png/png_decoder.h"
#include "tests/shared/png/png_reference.h"

namespace qn::png::test {
namespace {

enum class Content { Flat, Gradient, Noise };
enum class Layout { Rgba8, Rgb8, Palette8, Grey16 };

// The default branch stands for Noise, so an enumerator added later would be labelled "noise"
// until it gets its own case. The Layout overload does the same with "grey16".
const char* Name(Content c) {
    switch (c) {
        case Content::Flat:
            return "flat";
        case Content::Gradient:
            return "gradient";
        default:
            return "noise";
    }
}

const char* Name(Layout l) {
    switch (l) {
        case Layout::Rgba8:
            return "rgba8";
        case Layout::Rgb8:
            return "rgb8";
        case Layout::Palette8:
            return "palette8";
        default:
            return "grey16";
    }
}

// Identifies one test picture: it is the cache key in Picture and the source of the benchmark's
// name.
struct PictureShape {
    uint32_t width;
    uint32_t height;
    Content content;
    Layout layout;
    int level;
    bool interlaced;

    // Returns references to the members, so the result is for immediate comparison only. Every
    // field has to be listed, or two different shapes would share one cached picture.
    auto Key() const { return std::tie(width, height, content, layout, level, interlaced); }
    bool operator<(const PictureShape& o) const { return Key() < o.Key(); }
    std::string Label() const {
        return std::to_string(width) + "x" + std::to_string(height) + "/" + Name(content) + "/" +
               Name(layout) + "/level" + std::to_string(level) + (interlaced ? "/interlaced" : "");
    }
};

// A sample value at (x, y) for channel c: flat, a smooth gradient, or noise.
uint32_t Sample(Content content, uint32_t x, uint32_t y, int c, uint32_t w, uint32_t h,
                uint32_t* noise) {
    switch (content) {
        case Content::Flat:
            // Each channel gets its own byte of the constant once the caller keeps the low 8 bits:
            // 0x71, 0x5E, 0x3C, 0x9A. 16-bit grey uses 0x5E71.
            return 0x9A3C5E71u >> (8 * c);
        case Content::Gradient:
            // Values are on a 16-bit scale. The products stay within 32 bits at the sizes used:
            // 3839 * 65535 is about 252 million.
            return c == 0 ? x * 65535 / w : c == 1 ? y * 65535 / h : (x + y) * 32767 / (w + h);
        default:
            *noise = *noise * 1664525 + 1013904223;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped to keep the picture hard to compress.
            return *noise >> 8;
    }
}

RawPicture MakeBenchPicture(const PictureShape& s) {
    RawPicture p;
    p.width = s.width;
    p.height = s.height;
    // These are the PNG colour types: 6 RGBA, 2 RGB, 3 palette, 0 greyscale.
    p.colourType = s.layout == Layout::Rgba8      ? 6
                   : s.layout == Layout::Rgb8     ? 2
                   : s.layout == Layout::Palette8 ? 3
                                                  : 0;
    p.bitDepth = s.layout == Layout::Grey16 ? 16 : 8;
    if (s.layout == Layout::Palette8) {
        // All 256 entries are filled because the samples can take any byte value as an index. The
        // third component wraps: entry 40 gives 280, stored as 24.
        for (int i = 0; i < 256; ++i) {
            p.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                 static_cast<uint8_t>(i * 7)});
        }
    }
    // Channels and RowBytes are asked for only after the size, colour type and bit depth have been
    // set.
    const int channels = p.Channels();
    p.rows.resize(p.RowBytes() * s.height);
    uint8_t* out = p.rows.data();
    // A fixed start value gives the same noise on every run, so results can be compared.
    uint32_t noise = 1;
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = Sample(s.content, x, y, c, s.width, s.height, &noise);
                // PNG stores 16-bit samples high byte first. In 8-bit pictures the gradient keeps
                // its high byte, as it is scaled to 16 bits, while the other contents keep the low
                // one.
                if (p.bitDepth == 16) {
                    *out++ = static_cast<uint8_t>(v >> 8);
                    *out++ = static_cast<uint8_t>(v);
                } else {
                    *out++ = static_cast<uint8_t>(s.content == Content::Gradient ? v >> 8 : v);
                }
            }
        }
    }
    return p;
}

struct Prepared {
    Bytes file;
    Bytes zlibStream;      // the IDAT data joined
    size_t inflatedBytes;  // what the stream inflates to
};

// Pictures are made once, when a benchmark first needs them.
const Prepared& Picture(const PictureShape& shape) {
    static std::map<PictureShape, std::unique_ptr<Prepared>> cache;
    // Creates an empty slot for a shape not seen before; later calls return the finished picture
    // at once.
    auto& slot = cache[shape];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->file = EncodeWithLibpng(MakeBenchPicture(shape), {shape.interlaced, PNG_ALL_FILTERS,
                                                                shape.level, Z_DEFAULT_STRATEGY});
        const Bytes& f = slot->file;
        // Walks the chunks after the 8-byte signature. A chunk is its data plus 12 bytes of
        // length, type and CRC, so the condition ensures that the header can be read.
        for (size_t at = 8; at + 12 <= f.size();) {
            // The first byte is widened before the shift, as a value of 128 or more shifted by 24
            // would not fit in an int.
            const size_t length =
                size_t{f[at]} << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
            if (std::memcmp(&f[at + 4], "IDAT", 4) == 0) {
                // An encoder may split the compressed data over several IDAT chunks; joined in
                // file order they form one zlib stream.
                slot->zlibStream.insert(slot->zlibStream.end(), &f[at + 8], &f[at + 8 + length]);
            }
            at += 12 + length;
        }
        // An upper bound for any layout: 8 bytes a pixel covers 16-bit RGBA, and 8 bytes a row
        // cover the filter bytes even with interlacing, which has fewer than two rows per picture
        // row here.
        Bytes out(size_t{shape.width} * shape.height * 8 + shape.height * 8 + 4096);
        // Goes in as the buffer's capacity and comes back as the number of bytes inflated.
        uLongf size = out.size();
        uncompress(out.data(), &size, slot->zlibStream.data(), slot->zlibStream.size());
        slot->inflatedBytes = size;
    }
    return *slot;
}

constexpr PngSizeLimit kBenchLimit{16384, 16384};

void OursEndToEnd(benchmark::State& state, PictureShape shape) {
    // Fetched before the loop, so making the picture isn't timed.
    const Prepared& p = Picture(shape);
    for (auto _ : state) {
        UCHAR* pixels;
        ULONG width, height;
        if (DecodePng(p.file.data(), p.file.size(), true, &pixels, &width, &height, kBenchLimit) !=
            STATUS_SUCCESS) {
            // Returning at once keeps the unset pixel pointer from being read or freed.
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(pixels[0]);
        // Freed in every pass, so allocating and releasing the pixels is part of the measured
        // time.
        FreePngPixels(pixels);
    }
    // Counts RGBA output whatever the file's layout: 8,294,400 bytes for 1920 by 1080. The 64-bit
    // factor comes first so the product can't overflow 32 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.width * shape.height * 4);
}

void LibpngEndToEnd(benchmark::State& state, PictureShape shape) {
    const Prepared& p = Picture(shape);
    Bytes rgba;
    for (auto _ : state) {
        uint32_t width, height;
        if (!DecodeRgbaWithLibpng(p.file.data(), p.file.size(), &width, &height, &rgba)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
        Bytes().swap(rgba);  // a fresh buffer each time, as ours gets
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.width * shape.height * 4);
}

// Copies every byte out of the window into one buffer, as zlib and libdeflate deliver them.
struct CopySink {
    // Next write position. Nothing checks it against the end of the buffer, so the buffer must
    // hold the whole inflated stream.
    UCHAR* at;
    static NTSTATUS Consume(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used) {
        auto* self = static_cast<CopySink*>(context);
        std::memcpy(self->at, data, size);
        self->at += size;
        *used = size;
        return STATUS_SUCCESS;
    }
};

// Reads the bytes where the inflater leaves them, as the PNG rows are read, without a copy.
struct ReadingSink {
    // XOR of all the data seen; it gives the reads a result, so they can't be optimised away.
    ULONG64 fold;
    static NTSTATUS Consume(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used) {
        auto* self = static_cast<ReadingSink*>(context);
        ULONG64 fold = 0;
        SIZE_T i = 0;
        // Whole words first, then the last 0 to 7 bytes one by one: 20 bytes are read as two words
        // and four bytes. The memcpy allows data that isn't aligned to 8.
        for (; i + 8 <= size; i += 8) {
            ULONG64 word;
            std::memcpy(&word, data + i, 8);
            fold ^= word;
        }
        for (; i < size; ++i)
            fold ^= data[i];
        self->fold ^= fold;
        *used = size;
        return STATUS_SUCCESS;
    }
};

// Times InflateZlib with either sink. Start supplies the sink's single field: the output buffer
// for CopySink, zero for ReadingSink.
template <typename Sink, typename Start>
void OursInflate(benchmark::State& state, PictureShape shape) {
    const Prepared& p = Picture(shape);
    Bytes out(p.inflatedBytes);
    for (auto _ : state) {
        // A new sink in each pass sends the output back to the start of the buffer.
        Sink sink{Start{}(out)};
        if (InflateZlib(p.zlibStream.data(), p.zlibStream.size(), p.inflatedBytes, 1,
                        {&Sink::Consume, &sink}) != STATUS_SUCCESS) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.inflatedBytes);
}

struct BufferStart {
    UCHAR* operator()(Bytes& out) const { return out.data(); }
};
struct ZeroStart {
    ULONG64 operator()(Bytes&) const { return 0; }
};

void ZlibInflate(benchmark::State& state, PictureShape shape) {
    const Prepared& p = Picture(shape);
    Bytes out(p.inflatedBytes);
    for (auto _ : state) {
        // Zeroing the stream selects zlib's default allocator and must happen before inflateInit
        // reads those fields.
        z_stream z{};
        // Set up and torn down in every pass, so zlib's state allocation is timed, while the
        // libdeflate benchmark reuses one decompressor.
        inflateInit(&z);
        inflateValidate(&z, 0);
        // The cast is needed where zlib declares next_in without const; inflate only reads through
        // it.
        z.next_in = const_cast<Bytef*>(p.zlibStream.data());
        z.avail_in = static_cast<uInt>(p.zlibStream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The output buffer has the exact size, so a single call can finish; any result but
        // Z_STREAM_END means the stream wasn't completed.
        const int result = inflate(&z, Z_FINISH);
        // Comes before the check, so the state is released on failure too.
        inflateEnd(&z);
        if (result != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.inflatedBytes);
}

void LibdeflateInflate(benchmark::State& state, PictureShape shape) {
    const Prepared& p = Picture(shape);
    Bytes out(p.inflatedBytes);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        // With a null size pointer libdeflate reports success only if the output fills the buffer
        // exactly, so inflatedBytes has to be exact.
        if (libdeflate_zlib_decompress(d, p.zlibStream.data(), p.zlibStream.size(), out.data(),
                                       out.size(), nullptr) != LIBDEFLATE_SUCCESS) {
            state.SkipWithError("inflate failed");
            // Leaves by break, not return, so that the decompressor is still freed.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * p.inflatedBytes);
}

using Runner = void (*)(benchmark::State&, PictureShape);
struct Contender {
    const char* who;
    Runner run;
};

void Register(const std::string& group, const PictureShape& shape,
              std::initializer_list<Contender> contenders) {
    for (const auto& [who, fn] : contenders) {
        // Gives names such as "inflate/1920x1080/noise/rgba8/level9/zlib", so a name filter can
        // pick a group, shape or decoder.
        benchmark::RegisterBenchmark((group + "/" + shape.Label() + "/" + who).c_str(), fn, shape)
            ->Unit(benchmark::kMillisecond);
    }
}

// Registers 156 benchmarks: 42 decode shapes with two contenders each and 18 inflate shapes with
// four. Only names and shapes are stored here; the pictures wait until a benchmark runs.
int RegisterAll() {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1920, 1080}, {3840, 2160}};
    const Content contents[] = {Content::Flat, Content::Gradient, Content::Noise};
    const Layout layouts[] = {Layout::Rgba8, Layout::Rgb8, Layout::Palette8, Layout::Grey16};
    const std::initializer_list<Contender> endToEnd = {{"ours", OursEndToEnd},
                                                       {"libpng", LibpngEndToEnd}};
    const std::initializer_list<Contender> inflateOnly = {
        {"ours", OursInflate<CopySink, BufferStart>},
        {"ours_streamed", OursInflate<ReadingSink, ZeroStart>},
        {"zlib", ZlibInflate},
        {"libdeflate", LibdeflateInflate}};

    // Every size, content and layout at the default level.
    for (auto [w, h] : sizes) {
        for (Content c : contents) {
            for (Layout l : layouts)
                Register("decode", {w, h, c, l, 6, false}, endToEnd);
        }
    }
    // Compression levels 1 and 9, and interlacing, on full HD.
    for (Content c : contents) {
        for (Layout l : {Layout::Rgba8, Layout::Palette8}) {
            for (int level : {1, 9})
                Register("decode", {1920, 1080, c, l, level, false}, endToEnd);
            Register("decode", {1920, 1080, c, l, 6, true}, endToEnd);
        }
    }
    // Inflate alone: the image data of RGBA pictures at each level.
    for (auto [w, h] : sizes) {
        for (Content c : contents) {
            for (int level : {1, 6, 9}) {
                // These shapes at level 6, and at all levels in full HD, also occur in the decode
                // group, so the cached pictures serve both.
                Register("inflate", {w, h, c, Layout::Rgba8, level, false}, inflateOnly);
            }
        }
    }
    return 0;
}

// The initialiser registers everything during static initialisation, before main looks for
// benchmarks to run; the value itself doesn't matter.
const int kRegistered = RegisterAll();

}  // namespace
}  // namespace qn::png::test
