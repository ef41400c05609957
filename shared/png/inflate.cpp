#include "shared/png/inflate.h"

#include <bit>
#include <cstring>

#include "platform/kernel/pool.h"
#include "shared/png/huffman_table.h"

namespace qn::png {

namespace {

constexpr ULONG kTag = PoolTag("QUEN");

// A match reaches at most this far back.
constexpr SIZE_T kHistory = 32768;
// Room for new output after each slide of the window; the sink sees the bytes while they are
// still in cache.
constexpr SIZE_T kFreshSpace = 128 * 1024;
// Bytes past the window's end that match copies may overwrite: they copy whole words and stop
// after the last one that reaches the end of the match.
constexpr SIZE_T kCopySlack = 32;

constexpr ULONG kMaxLengthSymbols = 286;
constexpr ULONG kMaxDistanceSymbols = 30;

ULONG64 Load64(const UCHAR* p) {
    ULONG64 v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Through a register: the two ranges may overlap.
void Copy64(UCHAR* to, const UCHAR* from) {
    ULONG64 v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

constexpr ULONG64 LowBits(ULONG n) {
    return (ULONG64{1} << n) - 1;
}

// What each symbol stands for, before its code length is known.
struct SymbolEntries {
    ULONG litLen[kLitLenSymbols];
    ULONG distance[kDistanceSymbols];
    ULONG codeLength[kCodeLengthSymbols];
};

constexpr SymbolEntries MakeSymbolEntries() {
    constexpr UCHAR kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    constexpr UCHAR kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    SymbolEntries e{};
    for (ULONG s = 0; s < 256; ++s)
        e.litLen[s] = MakeEntry(HuffmanKind::Literal, s);
    e.litLen[256] = MakeEntry(HuffmanKind::EndOfBlock, 0);
    ULONG base = 3;
    for (ULONG i = 0; i < 29; ++i) {
        // The last length symbol means 258, one short of where the sequence would reach.
        const ULONG value = i == 28 ? 258 : base;
        e.litLen[257 + i] = MakeEntry(HuffmanKind::Base, value, kLengthExtra[i]);
        base += 1u << kLengthExtra[i];
    }
    e.litLen[286] = e.litLen[287] = kInvalidEntry;
    base = 1;
    for (ULONG i = 0; i < 30; ++i) {
        e.distance[i] = MakeEntry(HuffmanKind::Base, base, kDistanceExtra[i]);
        base += 1u << kDistanceExtra[i];
    }
    e.distance[30] = e.distance[31] = kInvalidEntry;
    for (ULONG s = 0; s < kCodeLengthSymbols; ++s) {
        e.codeLength[s] = MakeEntry(HuffmanKind::Literal, s);
    }
    return e;
}

constexpr SymbolEntries kSymbols = MakeSymbolEntries();

// The order in which a dynamic block lists the code lengths of the code-length alphabet.
constexpr UCHAR kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Copies a match whose source starts `distance` bytes back, in whole words. The source may
// overlap the destination: a word never reads bytes that are not final yet, because the step is
// the distance whenever the distance is shorter than a word.
inline void CopyMatch(UCHAR* out, SIZE_T distance, SIZE_T length) {
    const UCHAR* from = out - distance;
    UCHAR* const end = out + length;
    if (distance >= 16) {
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            Copy64(out, from);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (distance == 1) {
        UCHAR run[16];
        std::memset(run, *from, sizeof run);
        do {
            std::memcpy(out, run, 16);
            out += 16;
        } while (out < end);
    } else {
        do {
            Copy64(out, from);
            out += distance;
            from += distance;
        } while (out < end);
    }
}

class Inflater {
  public:
    Inflater(const UCHAR* input, SIZE_T size, ULONGLONG total, const InflateSink& sink)
        : next_(input), end_(input + size), total_(total), sink_(sink) {}
    ~Inflater() {
        if (window_ != nullptr)
            ExFreePoolWithTag(window_, kTag);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    NTSTATUS Run(SIZE_T largestRecord);

  private:
    // Input: a 64-bit buffer of bits not consumed yet, least significant first. Near the end of
    // the input it is padded with zero bytes, counted in overrun_; consuming any of them means
    // the stream was cut short.
    void Refill() {
        if (end_ - next_ >= 8) {
            bitBuf_ |= Load64(next_) << bitCount_;
            next_ += (63 - bitCount_) >> 3;
            bitCount_ |= 56;
        } else {
            RefillSlowly();
        }
    }
    void RefillSlowly() {
        while (bitCount_ < 56) {
            ULONG64 byte = 0;
            if (next_ < end_) {
                byte = *next_++;
            } else {
                ++overrun_;
            }
            bitBuf_ |= byte << bitCount_;
            bitCount_ += 8;
        }
    }
    bool Truncated() const { return overrun_ * 8 > bitCount_; }
    ULONG TakeBits(ULONG n) {
        const ULONG v = static_cast<ULONG>(bitBuf_ & LowBits(n));
        bitBuf_ >>= n;
        bitCount_ -= n;
        return v;
    }
    ULONG ReadBits(ULONG n) {
        if (bitCount_ < n)
            Refill();
        return TakeBits(n);
    }

    NTSTATUS StoredBlock();
    NTSTATUS ReadDynamicCodes();
    NTSTATUS HuffmanBlock(const ULONG* litLen, const ULONG* distance);
    NTSTATUS MakeRoom(SIZE_T needed);
    NTSTATUS Deliver();
    bool LimitIsEnd() const { return discarded_ + SIZE_T(limit_ - window_) == total_; }

    const UCHAR* next_;
    const UCHAR* end_;
    ULONG64 bitBuf_ = 0;
    ULONG bitCount_ = 0;
    SIZE_T overrun_ = 0;

    // Output: window_[0, out_) holds the latest output, of which [sinkStart_, out_) has not been
    // taken by the sink; discarded_ bytes before window_[0] have been dropped. limit_ is the
    // window's end or the end of the expected output, whichever comes first.
    UCHAR* window_ = nullptr;
    SIZE_T windowSize_ = 0;
    UCHAR* out_ = nullptr;
    UCHAR* limit_ = nullptr;
    SIZE_T sinkStart_ = 0;
    ULONGLONG discarded_ = 0;
    const ULONGLONG total_;
    InflateSink sink_;

    bool fixedBuilt_ = false;
    ULONG fixedLitLen_[kLitLenTableSize];
    ULONG fixedDistance_[kDistanceTableSize];
    ULONG litLen_[kLitLenTableSize];
    ULONG distance_[kDistanceTableSize];
    ULONG codeLength_[kCodeLengthTableSize];
};

NTSTATUS Inflater::Run(SIZE_T largestRecord) {
    const ULONGLONG wanted = ULONGLONG{kHistory} + largestRecord + kFreshSpace;
    windowSize_ = static_cast<SIZE_T>(wanted < total_ ? wanted : total_);
    window_ =
        static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, windowSize_ + kCopySlack, kTag));
    if (window_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    out_ = window_;
    limit_ = window_ + windowSize_;

    for (;;) {
        Refill();
        const ULONG last = TakeBits(1);
        const ULONG type = TakeBits(2);
        NTSTATUS status;
        if (type == 0) {
            status = StoredBlock();
        } else if (type == 1) {
            if (!fixedBuilt_) {
                UCHAR lengths[kLitLenSymbols + kDistanceSymbols];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + kLitLenSymbols, 5, kDistanceSymbols);
                BuildHuffmanTable(fixedLitLen_, kLitLenBits, lengths, kLitLenSymbols,
                                  kSymbols.litLen, CodeSet::LitLen);
                BuildHuffmanTable(fixedDistance_, kDistanceBits, lengths + kLitLenSymbols,
                                  kDistanceSymbols, kSymbols.distance, CodeSet::Distance);
                fixedBuilt_ = true;
            }
            status = HuffmanBlock(fixedLitLen_, fixedDistance_);
        } else if (type == 2) {
            status = ReadDynamicCodes();
            if (NT_SUCCESS(status))
                status = HuffmanBlock(litLen_, distance_);
        } else {
            status = STATUS_DATA_ERROR;
        }
        if (!NT_SUCCESS(status))
            return status;
        if (Truncated())
            return STATUS_DATA_ERROR;
        if (last)
            break;
    }

    const NTSTATUS status = Deliver();
    if (!NT_SUCCESS(status))
        return status;
    // The stream ended before the expected output was complete.
    if (discarded_ + SIZE_T(out_ - window_) != total_)
        return STATUS_DATA_ERROR;
    // Records that do not add up to the output are the sink's fault, not the stream's.
    if (sinkStart_ != SIZE_T(out_ - window_))
        return STATUS_INTERNAL_ERROR;
    return STATUS_SUCCESS;
}

NTSTATUS Inflater::Deliver() {
    const SIZE_T pending = SIZE_T(out_ - window_) - sinkStart_;
    if (pending == 0)
        return STATUS_SUCCESS;
    SIZE_T used = 0;
    const NTSTATUS status = sink_.consume(sink_.context, window_ + sinkStart_, pending, &used);
    if (!NT_SUCCESS(status))
        return status;
    if (used > pending)
        return STATUS_INTERNAL_ERROR;
    sinkStart_ += used;
    return STATUS_SUCCESS;
}

// Called when `needed` more bytes do not fit below limit_: hands the finished bytes to the sink
// and slides the window down, keeping the match history and what the sink has not taken.
NTSTATUS Inflater::MakeRoom(SIZE_T needed) {
    if (LimitIsEnd())
        return STATUS_DATA_ERROR;  // more output than the image holds
    const NTSTATUS status = Deliver();
    if (!NT_SUCCESS(status))
        return status;
    const SIZE_T produced = SIZE_T(out_ - window_);
    const SIZE_T historyStart = produced > kHistory ? produced - kHistory : 0;
    const SIZE_T keepFrom = sinkStart_ < historyStart ? sinkStart_ : historyStart;
    std::memmove(window_, window_ + keepFrom, produced - keepFrom);
    discarded_ += keepFrom;
    sinkStart_ -= keepFrom;
    out_ -= keepFrom;
    const ULONGLONG left = total_ - discarded_;
    limit_ = window_ + (left < windowSize_ ? static_cast<SIZE_T>(left) : windowSize_);
    if (needed <= SIZE_T(limit_ - out_))
        return STATUS_SUCCESS;
    return LimitIsEnd() ? STATUS_DATA_ERROR : STATUS_INTERNAL_ERROR;
}

NTSTATUS Inflater::StoredBlock() {
    // Back to a byte boundary, and give back the whole bytes the bit buffer holds.
    TakeBits(bitCount_ & 7);
    if (Truncated())
        return STATUS_DATA_ERROR;
    next_ -= bitCount_ / 8 - overrun_;
    bitBuf_ = 0;
    bitCount_ = 0;
    overrun_ = 0;

    if (end_ - next_ < 4)
        return STATUS_DATA_ERROR;
    SIZE_T length = next_[0] | SIZE_T{next_[1]} << 8;
    const SIZE_T complement = next_[2] | SIZE_T{next_[3]} << 8;
    if ((length ^ complement) != 0xFFFF)
        return STATUS_DATA_ERROR;
    next_ += 4;
    if (SIZE_T(end_ - next_) < length)
        return STATUS_DATA_ERROR;
    while (length > 0) {
        if (out_ == limit_) {
            const NTSTATUS status = MakeRoom(1);
            if (!NT_SUCCESS(status))
                return status;
        }
        const SIZE_T room = SIZE_T(limit_ - out_);
        const SIZE_T n = length < room ? length : room;
        std::memcpy(out_, next_, n);
        out_ += n;
        next_ += n;
        length -= n;
    }
    return STATUS_SUCCESS;
}

NTSTATUS Inflater::ReadDynamicCodes() {
    const ULONG litLenCount = ReadBits(5) + 257;
    const ULONG distanceCount = ReadBits(5) + 1;
    const ULONG codeLengthCount = ReadBits(4) + 4;
    if (litLenCount > kMaxLengthSymbols || distanceCount > kMaxDistanceSymbols) {
        return STATUS_DATA_ERROR;
    }
    UCHAR codeLengthLengths[kCodeLengthSymbols] = {};
    for (ULONG i = 0; i < codeLengthCount; ++i) {
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<UCHAR>(ReadBits(3));
    }
    if (!BuildHuffmanTable(codeLength_, kCodeLengthBits, codeLengthLengths, kCodeLengthSymbols,
                           kSymbols.codeLength, CodeSet::CodeLengths)) {
        return STATUS_DATA_ERROR;
    }

    UCHAR lengths[kMaxLengthSymbols + kMaxDistanceSymbols];
    const ULONG count = litLenCount + distanceCount;
    ULONG i = 0;
    while (i < count) {
        // A code-length code takes at most 7 bits and its repeat field 7 more.
        if (bitCount_ < 14)
            Refill();
        const ULONG entry = LookUpCode<kCodeLengthBits>(codeLength_, bitBuf_);
        TakeBits(EntryBits(entry));
        const ULONG symbol = EntryValue(entry);
        if (symbol < 16) {
            lengths[i++] = static_cast<UCHAR>(symbol);
            continue;
        }
        UCHAR value = 0;
        ULONG repeat;
        if (symbol == 16) {
            if (i == 0)
                return STATUS_DATA_ERROR;  // nothing to repeat
            value = lengths[i - 1];
            repeat = 3 + TakeBits(2);
        } else if (symbol == 17) {
            repeat = 3 + TakeBits(3);
        } else {
            repeat = 11 + TakeBits(7);
        }
        if (repeat > count - i)
            return STATUS_DATA_ERROR;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (Truncated())
        return STATUS_DATA_ERROR;
    if (lengths[256] == 0)
        return STATUS_DATA_ERROR;  // no end-of-block code
    if (!BuildHuffmanTable(litLen_, kLitLenBits, lengths, litLenCount, kSymbols.litLen,
                           CodeSet::LitLen) ||
        !BuildHuffmanTable(distance_, kDistanceBits, lengths + litLenCount, distanceCount,
                           kSymbols.distance, CodeSet::Distance)) {
        return STATUS_DATA_ERROR;
    }
    return STATUS_SUCCESS;
}

// Decodes the symbols of one Huffman-coded block. The state lives in locals for speed and goes
// back to the members whenever another function needs it.
NTSTATUS Inflater::HuffmanBlock(const ULONG* litLenTable, const ULONG* distanceTable) {
    constexpr ULONG kLiteral = static_cast<ULONG>(HuffmanKind::Literal);
    constexpr ULONG kBase = static_cast<ULONG>(HuffmanKind::Base);
    constexpr ULONG kEnd = static_cast<ULONG>(HuffmanKind::EndOfBlock);

    const UCHAR* in = next_;
    const UCHAR* const inEnd = end_;
    ULONG64 bits = bitBuf_;
    ULONG count = bitCount_;
    UCHAR* out = out_;
    UCHAR* limit = limit_;

    auto save = [&] {
        next_ = in;
        bitBuf_ = bits;
        bitCount_ = count;
        out_ = out;
    };
    auto consume = [&](ULONG n) {
        bits >>= n;
        count -= n;
    };
    // Tops the bit buffer up to at least 56 bits: enough for three literal codes, or for a length
    // code with its extra bits and a distance code with its extra bits (15 + 5 + 15 + 13).
    auto refill = [&]() -> bool {
        if (inEnd - in >= 8) {
            bits |= Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
            return true;
        }
        save();
        RefillSlowly();
        in = next_;
        bits = bitBuf_;
        count = bitCount_;
        return !Truncated();
    };
    auto emit = [&](ULONG entry) -> NTSTATUS {
        if (out == limit) {
            save();
            const NTSTATUS status = MakeRoom(1);
            if (!NT_SUCCESS(status))
                return status;
            out = out_;
            limit = limit_;
        }
        *out++ = static_cast<UCHAR>(EntryValue(entry));
        return STATUS_SUCCESS;
    };

    for (;;) {
        if (!refill())
            return STATUS_DATA_ERROR;
        ULONG entry = LookUpCode<kLitLenBits>(litLenTable, bits);
        if (EntryKind(entry) == kLiteral) {
            // Literals come in runs: take up to three before the next refill, checking the room
            // for them one by one only near the end of the window.
            if (limit - out < 3) {
                consume(EntryBits(entry));
                const NTSTATUS status = emit(entry);
                if (!NT_SUCCESS(status))
                    return status;
                continue;
            }
            consume(EntryBits(entry));
            *out++ = static_cast<UCHAR>(EntryValue(entry));
            entry = LookUpCode<kLitLenBits>(litLenTable, bits);
            if (EntryKind(entry) == kLiteral) {
                consume(EntryBits(entry));
                *out++ = static_cast<UCHAR>(EntryValue(entry));
                entry = LookUpCode<kLitLenBits>(litLenTable, bits);
                if (EntryKind(entry) == kLiteral) {
                    consume(EntryBits(entry));
                    *out++ = static_cast<UCHAR>(EntryValue(entry));
                    continue;
                }
            }
            // The entry looked up stays valid: a refill only adds bits above the ones it used.
            if (!refill())
                return STATUS_DATA_ERROR;
        }
        consume(EntryBits(entry));
        const ULONG kind = EntryKind(entry);
        if (kind != kBase) {
            save();
            return kind == kEnd ? STATUS_SUCCESS : STATUS_DATA_ERROR;
        }
        const SIZE_T length = EntryValue(entry) + (bits & LowBits(EntryExtraBits(entry)));
        consume(EntryExtraBits(entry));

        entry = LookUpCode<kDistanceBits>(distanceTable, bits);
        consume(EntryBits(entry));
        if (EntryKind(entry) != kBase) {
            save();
            return STATUS_DATA_ERROR;
        }
        const SIZE_T distance = EntryValue(entry) + (bits & LowBits(EntryExtraBits(entry)));
        consume(EntryExtraBits(entry));

        if (length > SIZE_T(limit - out)) {
            save();
            const NTSTATUS status = MakeRoom(length);
            if (!NT_SUCCESS(status))
                return status;
            out = out_;
            limit = limit_;
        }
        if (distance > SIZE_T(out - window_)) {
            save();
            return STATUS_DATA_ERROR;  // reaches before the start of the output
        }
        CopyMatch(out, distance, length);
        out += length;
    }
}

}  // namespace

NTSTATUS InflateZlib(const UCHAR* input, SIZE_T inputSize, ULONGLONG outputSize,
                     SIZE_T largestRecord, const InflateSink& sink) {
    if ((input == nullptr && inputSize != 0) || sink.consume == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (inputSize < 2)
        return STATUS_DATA_ERROR;
    const ULONG method = input[0] & 0x0F;
    const ULONG windowBits = input[0] >> 4;
    const bool presetDictionary = (input[1] & 0x20) != 0;
    if ((input[0] * 256u + input[1]) % 31 != 0 || method != 8 || windowBits > 7 ||
        presetDictionary) {
        return STATUS_DATA_ERROR;
    }
    if (outputSize == 0)
        return STATUS_INVALID_PARAMETER;

    auto* inflater =
        new (NonPagedPoolNx, kTag) Inflater(input + 2, inputSize - 2, outputSize, sink);
    if (inflater == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = inflater->Run(largestRecord);
    PoolDelete(inflater, kTag);
    return status;
}

}  // namespace qn::png
