// A sink's EDID of any bytes through the EDID policy and each rewrite. The first byte picks the
// "EDIDMode"; the rest is the EDID (at most 256 bytes). A rewrite that reports no change must
// have left every byte and the length as they were; one that rewrote must leave whole blocks
// that each sum to zero, and the 300 MHz rewrite no claim above 300 MHz in the base block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/input/edid/edid_policy.h"
#include "driver/input/edid/edid_rewrites.h"

namespace {

using Rewrite = bool (*)(UCHAR (&)[kEdidBufferBytes], ULONG*);

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckWholeBlocks(const UCHAR* edid, ULONG length) {
    Check(length == kEdidBlockBytes || length == kEdidBufferBytes);
    Check(edid[kEdidExtensionCount] == length / kEdidBlockBytes - 1);
    for (ULONG block = 0; block < length; block += kEdidBlockBytes)
        Check(EdidBlockSumsToZero(edid + block));
}

void CheckAtMost300Mhz(const UCHAR* edid) {
    for (ULONG at = kEdidBaseDescriptors; at + kEdidDescriptorBytes < kEdidBufferBytes / 2;
         at += kEdidDescriptorBytes) {
        const UCHAR* d = edid + at;
        Check(DescriptorPixelClock(d) <= 30000);
        if (IsDisplayDescriptor(d, 0xFD))
            Check(d[9] <= 30);
    }
}

void RunRewrite(Rewrite rewrite, const uint8_t* data, ULONG size) {
    UCHAR edid[kEdidBufferBytes] = {};
    std::memcpy(edid, data, size);
    ULONG length = size;
    if (!rewrite(edid, &length)) {
        Check(length == size && std::memcmp(edid, data, size) == 0);
        return;
    }
    if (rewrite == FitEdidToReceiver) {
        Check(length <= size && EdidBlockSumsToZero(edid));
        return;
    }
    CheckWholeBlocks(edid, length);
    if (rewrite == ReduceEdidTo300Mhz)
        CheckAtMost300Mhz(edid);
    if (rewrite == RewriteEdidForHdmi)
        Check(length == kEdidBufferBytes && (edid[kEdidBlockBytes + kCtaFlags] & 0x40) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const ULONG mode = data[0] & 0x0F;
    ++data;
    --size;
    const ULONG length = size < kEdidBufferBytes ? ULONG(size) : kEdidBufferBytes;
    for (Rewrite rewrite : {FitEdidToReceiver, RewriteEdidForHdmi, ReduceEdidTo300Mhz})
        RunRewrite(rewrite, data, length);

    EdidPresentation out{};
    ApplyEdidPolicy(mode, data, length, &out);
    if (out.choice == EdidChoice::kSink) {
        Check(out.length >= 1 && out.length <= kEdidBufferBytes);
        // An EDID the policy could read announces no extension beyond what it presents.
        if (out.length >= kEdidBlockBytes && EdidBlockSumsToZero(out.bytes))
            Check(out.bytes[kEdidExtensionCount] <= out.length / kEdidBlockBytes - 1);
    } else {
        Check(length == 0 || (mode & kEdidModeStored) != 0);
    }
    return 0;
}
