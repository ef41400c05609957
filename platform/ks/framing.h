// Allocator framing: how many buffers of which size and memory a pin wants.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "platform/ks/guid.h"

// Lays out a variable-length record: a fixed head followed by an array of items, each pairing a
// memory type with a frame count and size ranges. A pin descriptor refers to such a record by
// pointer through AllocatorFraming, so the record must outlive the descriptor. KsSimpleFramingEx
// builds the one-item case by value, also at compile time, while KsFramingExSize gives the byte
// length for other item counts.
inline constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED =
    GuidFromText("4A6D5FC4-7895-11D1-B069-00A0C9063804");
inline constexpr GUID KSMEMORY_TYPE_KERNEL_PAGED =
    GuidFromText("D833F8F8-7894-11D1-B069-00A0C9063804");
inline constexpr GUID KSMEMORY_TYPE_USER = GuidFromText("8CB0FC28-7893-11D1-B069-00A0C9063804");

// These are separate bits, so they can be combined with OR in an item's Flags.
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER = 0x00000001;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY = 0x00000002;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_FRAME_INTEGRITY = 0x00000004;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_MUST_ALLOCATE = 0x00000008;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY = 0x80000000;

struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
};

struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
};

struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
};

struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;  // KSALLOCATOR_REQUIREMENTF_*
    ULONG Frames;
    ULONG FileAlignment;
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
static_assert(sizeof(KS_FRAMING_ITEM) == 88 && offsetof(KS_FRAMING_ITEM, Frames) == 44 &&
              offsetof(KS_FRAMING_ITEM, PhysicalRange) == 56 &&
              offsetof(KS_FRAMING_ITEM, FramingRange) == 68);

// CountItems items; the record is offsetof(FramingItem) + CountItems x sizeof(KS_FRAMING_ITEM).
struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    // Declared with one element, but further items follow directly in memory; sizeof the struct
    // therefore covers exactly one item, and longer records need KsFramingExSize.
    KS_FRAMING_ITEM FramingItem[1];
};
using PKSALLOCATOR_FRAMING_EX = KSALLOCATOR_FRAMING_EX*;
static_assert(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) == 24 &&
              sizeof(KSALLOCATOR_FRAMING_EX) == 112);

// Counts from the start of the array, since sizeof the record already includes one item: 1 item
// gives 24 + 88 = 112 bytes, 2 give 200.
constexpr ULONG KsFramingExSize(ULONG countItems) {
    return static_cast<ULONG>(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) +
                              countItems * sizeof(KS_FRAMING_ITEM));
}

// Framing of one item: `frames` buffers of `minFrameSize` to `maxFrameSize` bytes.
constexpr KSALLOCATOR_FRAMING_EX KsSimpleFramingEx(const GUID& memoryType, ULONG flags,
                                                   ULONG frames, ULONG alignment,
                                                   ULONG minFrameSize, ULONG maxFrameSize) {
    // Zeroes whatever is not set below, including BusType, the weights and PinFlags.
    KSALLOCATOR_FRAMING_EX f{};
    f.CountItems = 1;
    f.OutputCompression = {1, 1, 0};
    KS_FRAMING_ITEM& item = f.FramingItem[0];
    item.MemoryType = memoryType;
    item.Flags = flags;
    item.Frames = frames;
    item.FileAlignment = alignment;
    // Both ranges get the same limits, with a Stepping of 0.
    item.PhysicalRange = {minFrameSize, maxFrameSize, 0};
    item.FramingRange.Range = {minFrameSize, maxFrameSize, 0};
    return f;
}
