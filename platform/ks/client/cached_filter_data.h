// Cached filter data: what a filter factory publishes about its pins with its device interfaces,
// so that clients can choose a filter without opening it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ks/format.h"
#include "platform/ks/guid.h"

namespace plat::ks {

struct MediaType {
    GUID major;
    GUID sub;
};

struct CachedPin {
    bool output = false;
    ULONG instancesPossible = 0;
    ULONG instancesNecessary = 0;
    GUID category{};
    std::vector<KSPIN_MEDIUM> mediums;
    std::vector<MediaType> mediaTypes;  // one per data range, in the pin's order
};

struct CachedFilterData {
    std::vector<CachedPin> pins;
};

// The stored form (little-endian): "QKFD", version, pin count, then per pin its flags, instance
// counts, category, medium and media-type counts, mediums and media types.
std::vector<uint8_t> SerializeCachedFilterData(const CachedFilterData& data);
// False (and `data` unchanged) when the bytes are not a complete, consistent record.
bool ParseCachedFilterData(const uint8_t* bytes, size_t length, CachedFilterData* data);

}  // namespace plat::ks
