// Every catalogue format carried end to end: a program built over a buffer of scattered pages is
// run by the board model's transfer engine on the stream a processing output emits for the
// picture, and every byte must land where the format's layout, as the video library describes it,
// puts that sample; nothing else may be written. Whole pictures and rectangles (odd offsets and
// heights where the format allows them), top-down and bottom-up, over both element forms.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <string>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "tests/driver/board/video/transfer_fixture.h"

namespace qn::test {
namespace {

// A catalogue format and a library format with the same byte layout. `swapChroma`: U and V trade
// places (the library has the layout with U first only).
struct FormatCase {
    const char* name;
    ULONG fourcc;  // 0 for the RGB formats without a code
    ULONG bitsPerPixel;
    AVPixelFormat layout;
    bool swapChroma;
};

// clang-format off
const FormatCase kFormats[] = {
    {"YUY2",  Fourcc::YUY2, 16, AV_PIX_FMT_YUYV422,     false},
    {"YUYV",  Fourcc::YUYV, 16, AV_PIX_FMT_YUYV422,     false},
    {"UYVY",  Fourcc::UYVY, 16, AV_PIX_FMT_UYVY422,     false},
    {"NV12",  Fourcc::NV12, 12, AV_PIX_FMT_NV12,        false},
    {"I420",  Fourcc::I420, 12, AV_PIX_FMT_YUV420P,     false},
    {"YV12",  Fourcc::YV12, 12, AV_PIX_FMT_YUV420P,     true},
    {"v308",  Fourcc::v308, 24, AV_PIX_FMT_RGB24,       false},  // three bytes a pixel
    {"IYU2",  Fourcc::IYU2, 24, AV_PIX_FMT_RGB24,       false},
    {"v408",  Fourcc::v408, 32, AV_PIX_FMT_RGBA,        false},  // four bytes a pixel
    {"v410",  Fourcc::v410, 32, AV_PIX_FMT_X2RGB10LE,   false},  // one 32-bit word a pixel
    {"Y410",  Fourcc::Y410, 32, AV_PIX_FMT_X2RGB10LE,   false},
    {"RGB24", 0,            24, AV_PIX_FMT_BGR24,       false},
    {"RGB32", 0,            32, AV_PIX_FMT_BGR0,        false},
    {"I422",  Fourcc::I422, 16, AV_PIX_FMT_YUV422P,     false},
    {"YV16",  Fourcc::YV16, 16, AV_PIX_FMT_YUV422P,     true},
    {"NV16",  Fourcc::NV16, 16, AV_PIX_FMT_NV16,        false},
    {"NV61",  Fourcc::NV61, 16, AV_PIX_FMT_NV16,        true},
    {"P010",  Fourcc::P010, 24, AV_PIX_FMT_P010LE,      false},
    {"P210",  Fourcc::P210, 32, AV_PIX_FMT_P210LE,      false},
};
// clang-format on

constexpr ULONG kWidth = 150, kHeight = 48;

// Sample bytes: below 251, so kUntouched never appears in a stream.
uint8_t Value(int component, ULONG x, ULONG y, ULONG byte) {
    return static_cast<uint8_t>((component * 89 + x * 31 + y * 57 + byte * 113 + 11) % 251);
}

struct Area {
    ULONG x0, y0, width, height;
};

// The picture as a processing output emits it, and where each byte must land in the destination.
class Layout {
  public:
    Layout(const FormatCase& format, ULONG stride) : format_(format), stride_(stride) {
        desc_ = av_pix_fmt_desc_get(format.layout);
        planar_ = (desc_->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
        if (!planar_) {
            bytes_ = size_t{stride} * kHeight;
            return;
        }
        // The destination's planes: luma lines of `stride` bytes, chroma lines as the format has
        // them for a picture that wide.
        int lines[4] = {};
        EXPECT_GE(av_image_fill_linesizes(lines, format.layout,
                                          static_cast<int>(stride / desc_->comp[0].step)),
                  0);
        EXPECT_EQ(static_cast<ULONG>(lines[0]), stride);
        ptrdiff_t linesizes[4];
        size_t sizes[4] = {};
        for (int p = 0; p < 4; ++p)
            linesizes[p] = lines[p];
        EXPECT_GE(av_image_fill_plane_sizes(sizes, format.layout, kHeight, linesizes), 0);
        for (int p = 0; p < 4; ++p) {
            linesize_[p] = static_cast<size_t>(lines[p]);
            planeOffset_[p] = bytes_;
            bytes_ += sizes[p];
        }
    }

    size_t Bytes() const { return bytes_; }

    // The stream for `area` and the destination bytes it must produce (-1: untouched).
    void Build(const Area& area, bool bottomUp, qn::sim::LineQueueSource* source,
               std::vector<int>* expected) const {
        expected->assign(bytes_, -1);
        if (!planar_) {
            BuildPacked(area, bottomUp, source, expected);
            return;
        }
        const int hs = desc_->log2_chroma_w, vs = desc_->log2_chroma_h;
        const AVComponentDescriptor& y = desc_->comp[0];
        const AVComponentDescriptor& u = desc_->comp[format_.swapChroma ? 2 : 1];
        const AVComponentDescriptor& v = desc_->comp[format_.swapChroma ? 1 : 2];
        // The output emits U before V unless the format's code marks them swapped.
        const bool vFirst = (HardwareFormatCode(format_.fourcc) & kHardwareCodeSwapped) != 0;
        const AVComponentDescriptor& first = vFirst ? v : u;
        const AVComponentDescriptor& second = vFirst ? u : v;
        const int firstId = vFirst ? 2 : 1, secondId = vFirst ? 1 : 2;
        const bool interleaved = u.plane == v.plane;
        const ULONG cw = (area.width + (1u << hs) - 1) >> hs;
        const ULONG ch = (area.height + (1u << vs) - 1) >> vs;
        const Area chroma = {area.x0 >> hs, area.y0 >> vs, cw, ch};

        for (ULONG group = 0; group < ch; ++group) {
            for (ULONG row = group << vs; row < area.height && row < (group + 1) << vs; ++row) {
                std::vector<uint8_t> line;
                for (ULONG x = 0; x < area.width; ++x)
                    Put(y, 0, area, x, row, bottomUp, &line, expected);
                source->Push(std::move(line));
            }
            std::vector<uint8_t> line;
            for (ULONG x = 0; x < cw; ++x) {
                Put(first, firstId, chroma, x, group, bottomUp, &line, expected);
                if (interleaved)
                    Put(second, secondId, chroma, x, group, bottomUp, &line, expected);
            }
            source->Push(std::move(line));
            if (!interleaved) {
                line.clear();
                for (ULONG x = 0; x < cw; ++x)
                    Put(second, secondId, chroma, x, group, bottomUp, &line, expected);
                source->Push(std::move(line));
            }
        }
        source->Finish();
    }

  private:
    // Appends sample (x, y) of the area of component `c` to the stream line and records where
    // its bytes belong.
    void Put(const AVComponentDescriptor& c, int id, const Area& area, ULONG x, ULONG y,
             bool bottomUp, std::vector<uint8_t>* line, std::vector<int>* expected) const {
        const ULONG row = area.y0 + (bottomUp ? area.height - 1 - y : y);
        const size_t at = planeOffset_[c.plane] + row * linesize_[c.plane] +
                          (area.x0 + x) * static_cast<size_t>(c.step) + c.offset;
        const ULONG sampleBytes = (c.depth + c.shift + 7) / 8;
        for (ULONG k = 0; k < sampleBytes; ++k) {
            const uint8_t value = Value(id, x, y, k);
            line->push_back(value);
            (*expected)[at + k] = value;
        }
    }

    void BuildPacked(const Area& area, bool bottomUp, qn::sim::LineQueueSource* source,
                     std::vector<int>* expected) const {
        const size_t lineBytes =
            static_cast<size_t>(av_image_get_linesize(format_.layout, area.width, 0));
        const size_t xBytes =
            area.x0 == 0 ? 0
                         : static_cast<size_t>(av_image_get_linesize(format_.layout, area.x0, 0));
        for (ULONG y = 0; y < area.height; ++y) {
            const ULONG row = area.y0 + (bottomUp ? area.height - 1 - y : y);
            std::vector<uint8_t> line(lineBytes);
            for (size_t b = 0; b < lineBytes; ++b) {
                line[b] = Value(0, static_cast<ULONG>(b), y, 0);
                (*expected)[row * size_t{stride_} + xBytes + b] = line[b];
            }
            source->Push(std::move(line));
        }
        source->Finish();
    }

    const FormatCase& format_;
    ULONG stride_;
    const AVPixFmtDescriptor* desc_ = nullptr;
    bool planar_ = false;
    size_t bytes_ = 0;
    size_t linesize_[4] = {};
    size_t planeOffset_[4] = {};
};

// The first misplaced bytes, for the failure message.
std::string Misplaced(const std::vector<int>& expected, const uint8_t* actual, size_t* count) {
    std::string report;
    *count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int want = expected[i] < 0 ? kUntouched : expected[i];
        if (actual[i] == want)
            continue;
        if (++*count <= 8) {
            report += " [" + std::to_string(i) + "] " + std::to_string(actual[i]) + " not " +
                      std::to_string(want) + (expected[i] < 0 ? " (untouched)" : "") + ";";
        }
    }
    return report;
}

class TransferLayoutTest : public TransferTest {};

TEST_F(TransferLayoutTest, EveryFormatLandsWhereItsLayoutSays) {
    for (const FormatCase& format : kFormats) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format.layout);
        ASSERT_NE(desc, nullptr) << format.name;
        const bool planar = IsPlanarFormat(format.fourcc);
        ASSERT_EQ(planar, (desc->flags & AV_PIX_FMT_FLAG_PLANAR) != 0) << format.name;
        // A stride past the line, not a divisor of the page size.
        const ULONG line = static_cast<ULONG>(av_image_get_linesize(format.layout, kWidth, 0));
        const ULONG stride = (line + 15) / 16 * 16 + 48;
        const Layout layout(format, stride);
        // Odd rectangle offsets and heights, except that packed formats with pixel pairs keep
        // their pairs whole.
        const bool pairs = !planar && desc->log2_chroma_w != 0;
        const Area rect = pairs ? Area{8, 3, 62, 21} : Area{7, 3, 61, 21};

        for (int variant = 0; variant < 8; ++variant) {
            const bool useRect = (variant & 1) != 0, bottomUp = (variant & 2) != 0;
            const bool mappings = (variant & 4) != 0;
            const Area area = useRect ? rect : Area{0, 0, kWidth, kHeight};
            SCOPED_TRACE(std::string(format.name) + (useRect ? " rectangle" : " whole") +
                         (bottomUp ? " bottom-up" : " top-down") +
                         (mappings ? " over mappings" : " over scatter-gather elements"));
            board().trace().Clear();

            HostBuffer destination(adapter_, static_cast<ULONG>(layout.Bytes()));
            ASSERT_GT(destination.ElementCount(), 2u);  // scattered pages
            qn::sim::LineQueueSource source;
            std::vector<int> expected;
            layout.Build(area, bottomUp, &source, &expected);

            const KS_RECT r = {static_cast<LONG>(area.x0), static_cast<LONG>(area.y0),
                               static_cast<LONG>(area.x0 + area.width),
                               static_cast<LONG>(area.y0 + area.height)};
            TransferPicture picture;
            picture.fourcc = format.fourcc;
            picture.width = kWidth;
            picture.height = kHeight;
            picture.stride = stride;
            picture.bitsPerPixel = format.bitsPerPixel;
            picture.bottomUp = bottomUp;
            picture.rect = useRect ? &r : nullptr;
            const std::vector<KSMAPPING> entries = destination.Mappings();
            const NTSTATUS built =
                mappings ? BuildTransferProgram(&program_, entries.data(),
                                                static_cast<ULONG>(entries.size()), picture)
                         : BuildTransferProgram(&program_, destination.Elements(),
                                                destination.ElementCount(), picture);
            ASSERT_EQ(built, STATUS_SUCCESS);

            engine().AttachSource(&source);
            ASSERT_EQ(EnableTransferEngine(*access_, 0), STATUS_SUCCESS);
            ASSERT_EQ(StartTransfer(*access_, 0, program_), STATUS_SUCCESS);
            EXPECT_FALSE(engine().Busy());
            const TransferResult result =
                DecodeTransferResult(AcknowledgeTransferInterrupt(*access_, 0));
            EXPECT_TRUE(result.completed);
            EXPECT_EQ(result.tag, area.height);
            EXPECT_EQ(StopTransferEngine(*access_, 0), STATUS_SUCCESS);
            EXPECT_EQ(ClearTransferEngine(*access_, 0), STATUS_SUCCESS);
            engine().AttachSource(nullptr);
            EXPECT_EQ(board().trace().ViolationCount(), 0u)
                << board().trace().Describe(board().trace().Violations());

            size_t wrong = 0;
            const std::string report = Misplaced(expected, destination.Bytes(), &wrong);
            EXPECT_EQ(wrong, 0u) << report;
        }
    }
}

}  // namespace
}  // namespace qn::test
