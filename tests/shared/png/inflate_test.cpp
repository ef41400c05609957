// The inflater on hand-built deflate streams at the edges of the format, and on zlib's output
// where the output window has to slide.
#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/png/inflate.h"
#include "tests/shared/png/png_reference.h"
#include "tests/support/kernel_fixture.h"

namespace qn::png::test {
namespace {

// Writes a deflate stream bit by bit, least significant bit first; Huffman codes go most
// significant bit first, as the format has it.
class BitWriter {
  public:
    BitWriter& Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            Bit(i < 32 ? (value >> i) & 1 : 0);
        return *this;
    }
    BitWriter& Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
        return *this;
    }
    BitWriter& AlignAndAppend(const Bytes& bytes) {
        used_ = 0;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The stream with a zlib header in front (no Adler-32 after it).
    Bytes Zlib() const {
        Bytes z(bytes_.size() + 2);
        z[0] = 0x78;
        z[1] = 0x9C;
        std::copy(bytes_.begin(), bytes_.end(), z.begin() + 2);
        return z;
    }

  private:
    void Bit(uint32_t bit) {
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbols of the fixed code.
void FixedSymbol(BitWriter& w, int symbol) {
    if (symbol < 144) {
        w.Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.Code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.Code(symbol - 256, 7);
    } else {
        w.Code(0xC0 + symbol - 280, 8);
    }
}

void FixedMatch(BitWriter& w, int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    FixedSymbol(w, 257 + l);
    w.Bits(length - kLengthBase[l], kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance)
        --d;
    w.Code(d, 5);
    w.Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// Canonical codes for a list of code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int len : lengths)
        ++count[len];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// One code-length instruction of a dynamic header: a symbol 0-18 and its repeat field.
struct LengthOp {
    int symbol;
    int extra = 0;
};

// Writes a dynamic block header: the counts, the code-length code given by the lengths of its 19
// symbols, and the instructions.
void DynamicHeader(BitWriter& w, int litLenCount, int distanceCount,
                   const std::vector<int>& codeLengthLengths, const std::vector<LengthOp>& ops) {
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    w.Bits(litLenCount - 257, 5).Bits(distanceCount - 1, 5).Bits(19 - 4, 4);
    for (int symbol : kOrder)
        w.Bits(codeLengthLengths[symbol], 3);
    const std::vector<uint32_t> codes = CanonicalCodes(codeLengthLengths);
    for (const LengthOp& op : ops) {
        w.Code(codes[op.symbol], codeLengthLengths[op.symbol]);
        if (op.symbol == 16)
            w.Bits(op.extra, 2);
        if (op.symbol == 17)
            w.Bits(op.extra, 3);
        if (op.symbol == 18)
            w.Bits(op.extra, 7);
    }
}

// A code-length code in which symbols 0, 1, 2, 3, 16, 17, 18 and 8 have 3-bit codes.
std::vector<int> ThreeBitCodeLengthCode() {
    std::vector<int> lengths(19, 0);
    for (int s : {0, 1, 2, 3, 8, 16, 17, 18})
        lengths[s] = 3;
    return lengths;
}

// A final dynamic block of 257 literal/length codes and one distance code whose lengths come from
// `ops` under the code-length code above, followed by `body`.
Bytes DynamicBlock(const std::vector<LengthOp>& ops,
                   const std::function<void(BitWriter&)>& body = nullptr) {
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, 257, 1, ThreeBitCodeLengthCode(), ops);
    if (body)
        body(w);
    return w.Zlib();
}

// A final block with the fixed codes, holding what `body` writes.
Bytes FixedBlock(const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2);
    body(w);
    return w.Zlib();
}

struct Collector {
    Bytes out;
    size_t record = 1;

    static NTSTATUS Consume(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used) {
        auto* self = static_cast<Collector*>(context);
        const SIZE_T take = size - size % self->record;
        self->out.insert(self->out.end(), data, data + take);
        *used = take;
        return STATUS_SUCCESS;
    }
};

class InflateTest : public qn::test::KernelTest {
  protected:
    NTSTATUS Inflate(const Bytes& stream, uint64_t expected, size_t record = 1) {
        collector_ = Collector{{}, record};
        return InflateZlib(stream.data(), stream.size(), expected, record,
                           {&Collector::Consume, &collector_});
    }
    Collector collector_;
};

TEST_F(InflateTest, LongestLengthAtLongestDistance) {
    Bytes history(32768);
    for (size_t i = 0; i < history.size(); ++i)
        history[i] = static_cast<uint8_t>(i * 7 + i / 251);
    BitWriter w;
    w.Bits(0, 1).Bits(0, 2).AlignAndAppend({0x00, 0x80, 0xFF, 0x7F}).AlignAndAppend(history);
    w.Bits(1, 1).Bits(1, 2);
    FixedMatch(w, 258, 32768);
    FixedMatch(w, 258, 32768);
    FixedSymbol(w, 256);

    Bytes expected = history;
    for (int i = 0; i < 2 * 258; ++i)
        expected.push_back(expected[expected.size() - 32768]);
    ASSERT_EQ(Inflate(w.Zlib(), expected.size()), STATUS_SUCCESS);
    EXPECT_EQ(collector_.out, expected);
}

TEST_F(InflateTest, OverlappingMatchesRepeatTheirPattern) {
    // Distances below each width the copy moves at once, where it has to respect the overlap.
    for (int distance = 1; distance <= 40; ++distance) {
        SCOPED_TRACE(distance);
        BitWriter w;
        w.Bits(1, 1).Bits(1, 2);
        for (int i = 0; i < distance; ++i)
            FixedSymbol(w, 'a' + i);
        FixedMatch(w, 100, distance);
        FixedMatch(w, 3, distance);
        FixedSymbol(w, 256);
        Bytes expected;
        for (int i = 0; i < distance + 103; ++i)
            expected.push_back('a' + i % distance);
        ASSERT_EQ(Inflate(w.Zlib(), expected.size()), STATUS_SUCCESS);
        EXPECT_EQ(collector_.out, expected);
    }
}

TEST_F(InflateTest, RepeatCodesAtTheirLimits) {
    // A complete literal/length code: 'A' 1 bit, end of block 2 bits, 'B' to 'I' 5 bits each.
    // Its lengths: 65 zeros (18 x 65); 1; 5, then 16 at its longest (6 repeats), 5; the 182
    // zeros up to 255 as 18 at its longest (138), 17 at its longest (10) and 18 x 34; 2. The one
    // distance length is 0.
    std::vector<int> cl(19, 0);
    for (int s : {0, 1, 2, 5, 16, 17, 18})
        cl[s] = 3;
    cl[3] = 3;  // unused, keeps the code-length code complete
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, 257, 1, cl,
                  {{18, 54}, {1}, {5}, {16, 3}, {5}, {18, 127}, {17, 7}, {18, 23}, {2}, {0}});
    // A 1 bit: 0; end of block: 10; 'B'..'I': 11000 .. 11111.
    w.Code(0, 1);
    for (int c = 0; c < 8; ++c)
        w.Code(0x18 + c, 5);
    w.Code(0, 1);
    w.Code(2, 2);
    const std::string expected = "ABCDEFGHIA";
    ASSERT_EQ(Inflate(w.Zlib(), expected.size()), STATUS_SUCCESS);
    EXPECT_EQ(std::string(collector_.out.begin(), collector_.out.end()), expected);
}

TEST_F(InflateTest, OneDistanceCodeOrNoneIsAccepted) {
    // Literal/length: 'x' 1 bit, end of block 2, length 3 (symbol 257) 2.
    // Lengths: 120 zeros (18 x 120); 1; 135 zeros (18 x 135); 2; 2.
    const std::vector<LengthOp> litLen = {{18, 109}, {1}, {18, 124}, {2}, {2}};
    for (bool oneDistance : {true, false}) {
        SCOPED_TRACE(oneDistance ? "one distance code" : "no distance code");
        BitWriter w;
        w.Bits(1, 1).Bits(2, 2);
        std::vector<LengthOp> ops = litLen;
        ops.push_back({oneDistance ? 1 : 0});
        DynamicHeader(w, 258, 1, ThreeBitCodeLengthCode(), ops);
        w.Code(0, 1).Code(0, 1);
        std::string expected = "xx";
        if (oneDistance) {
            w.Code(3, 2).Code(0, 1);  // length 3 at distance 1
            expected += "xxx";
        }
        w.Code(2, 2);
        ASSERT_EQ(Inflate(w.Zlib(), expected.size()), STATUS_SUCCESS);
        EXPECT_EQ(std::string(collector_.out.begin(), collector_.out.end()), expected);
    }
}

TEST_F(InflateTest, MalformedStreamsFail) {
    struct Case {
        const char* name;
        std::function<Bytes()> stream;
        uint64_t expected;
    };
    const Case cases[] = {
        {"block type 3", [] { return BitWriter().Bits(1, 1).Bits(3, 2).Bits(0, 16).Zlib(); }, 1},
        {"stored length and complement disagree",
         [] {
             return BitWriter()
                 .Bits(1, 1)
                 .Bits(0, 2)
                 .AlignAndAppend({3, 0, 0xFC, 0xFE, 1, 2, 3})
                 .Zlib();
         },
         3},
        {"stored block longer than the data",
         [] {
             return BitWriter()
                 .Bits(1, 1)
                 .Bits(0, 2)
                 .AlignAndAppend({5, 0, 0xFA, 0xFF, 1, 2})
                 .Zlib();
         },
         5},
        {"fixed length symbol 286",
         [] {
             return FixedBlock([](BitWriter& w) {
                 FixedSymbol(w, 'a');
                 FixedSymbol(w, 286);
                 w.Bits(0, 16);
             });
         },
         10},
        {"fixed distance symbol 30",
         [] {
             return FixedBlock([](BitWriter& w) {
                 FixedSymbol(w, 'a');
                 FixedSymbol(w, 257);
                 w.Code(30, 5).Bits(0, 16);
             });
         },
         10},
        {"distance before the start of the output",
         [] {
             return FixedBlock([](BitWriter& w) {
                 FixedSymbol(w, 'a');
                 FixedMatch(w, 3, 2);
                 FixedSymbol(w, 256);
             });
         },
         4},
        {"287 literal/length codes",
         [] {
             BitWriter w;
             w.Bits(1, 1).Bits(2, 2).Bits(30, 5).Bits(0, 5).Bits(0, 4).Bits(0, 64);
             return w.Zlib();
         },
         1},
        {"31 distance codes",
         [] {
             BitWriter w;
             w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(30, 5).Bits(0, 4).Bits(0, 64);
             return w.Zlib();
         },
         1},
        {"repeat of the previous length with none before it",
         [] {
             return DynamicBlock({{16, 0}});
         },
         1},
        {"zeros running past the last length",
         [] {
             return DynamicBlock({{18, 127}, {18, 127}});
         },
         1},
        {"over-subscribed literal/length code",
         [] {
             return DynamicBlock({{1}, {1}, {18, 127}, {18, 105}, {1}, {1}});
         },
         1},
        {"incomplete literal/length code",
         [] {
             // Symbol 0 has code 0 and end of block 10; nothing has 11.
             return DynamicBlock({{1}, {18, 127}, {18, 106}, {2}, {1}},
                                 [](BitWriter& w) { w.Code(0, 1).Code(2, 2); });
         },
         1},
        {"no end-of-block code",
         [] {
             return DynamicBlock({{1}, {1}, {18, 127}, {18, 105}, {0}, {1}});
         },
         1},
        {"incomplete code-length code",
         [] {
             BitWriter w;
             std::vector<int> cl(19, 0);
             cl[1] = 2;
             cl[18] = 2;
             // Code lengths 1 (code 00) and 18 (code 01) only; the block itself would be fine:
             // symbol 0 and end of block with 1-bit codes, one distance code.
             w.Bits(1, 1).Bits(2, 2);
             DynamicHeader(w, 257, 1, cl, {{1}, {18, 127}, {18, 106}, {1}, {1}});
             w.Code(0, 1).Code(1, 1);
             return w.Zlib();
         },
         1},
        {"stream cut short",
         [] {
             BitWriter w;
             w.Bits(1, 1).Bits(1, 2);
             for (int i = 0; i < 20; ++i)
                 FixedSymbol(w, 'a' + i);
             Bytes z = w.Zlib();
             z.resize(z.size() - 3);
             return z;
         },
         20},
        {"more output than expected",
         [] {
             return FixedBlock([](BitWriter& w) {
                 FixedSymbol(w, 'a');
                 FixedMatch(w, 258, 1);
                 FixedSymbol(w, 256);
             });
         },
         100},
        {"less output than expected",
         [] {
             return FixedBlock([](BitWriter& w) {
                 FixedSymbol(w, 'a');
                 FixedSymbol(w, 256);
             });
         },
         2},
        {"empty", [] { return Bytes{}; }, 1},
        {"compression method 7",
         [] {
             return Bytes{0x77, 0x85, 0x03, 0x00};
         },
         1},
        {"window above 32 KiB",
         [] {
             return Bytes{0x88, 0x98, 0x03, 0x00};
         },
         1},
        {"preset dictionary", [] { return Bytes{0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}; }, 1},
        {"header check fails",
         [] {
             return Bytes{0x78, 0x9D, 0x03, 0x00};
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Inflate(c.stream(), c.expected), STATUS_DATA_ERROR);
    }
}

TEST_F(InflateTest, LargeOutputSlidesTheWindowWithoutLosingRecordsOrHistory) {
    // 3 MiB of runs, noise and repeats from far back, in records of an odd size that straddle
    // every slide of the window.
    constexpr size_t kRecord = 12289;
    Bytes data(kRecord * 256);
    uint32_t state = 12345;
    for (size_t i = 0; i < data.size(); ++i) {
        state = state * 1103515245 + 12345;
        if (i >= 30000 && (i / 4096) % 3 == 0) {
            data[i] = data[i - 30000];
        } else if ((i / 512) % 2 == 0) {
            data[i] = static_cast<uint8_t>(i / 512);
        } else {
            data[i] = static_cast<uint8_t>(state >> 24);
        }
    }
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Inflate(ZlibCompress(data, level, Z_DEFAULT_STRATEGY), data.size(), kRecord),
                  STATUS_SUCCESS);
        EXPECT_TRUE(collector_.out == data);
    }
}

TEST_F(InflateTest, TrailerIsNotChecked) {
    Bytes z = ZlibCompress(Bytes(1000, 'q'), 6, Z_DEFAULT_STRATEGY);
    z[z.size() - 1] ^= 0xFF;
    EXPECT_EQ(Inflate(z, 1000), STATUS_SUCCESS);
    z.resize(z.size() - 4);
    EXPECT_EQ(Inflate(z, 1000), STATUS_SUCCESS);
    EXPECT_EQ(collector_.out, Bytes(1000, 'q'));
}

TEST_F(InflateTest, SinkFailureEndsTheStream) {
    const Bytes z = ZlibCompress(Bytes(1 << 20, 'q'), 6, Z_DEFAULT_STRATEGY);
    auto refuse = [](void*, const UCHAR*, SIZE_T, SIZE_T*) -> NTSTATUS {
        return STATUS_INVALID_IMAGE_FORMAT;
    };
    EXPECT_EQ(InflateZlib(z.data(), z.size(), 1 << 20, 1, {refuse, nullptr}),
              STATUS_INVALID_IMAGE_FORMAT);
}

}  // namespace
}  // namespace qn::png::test
