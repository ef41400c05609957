// The bus address space behind DMA: host bytes made visible to devices at pseudo-physical pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/memory.h"

namespace plat::detail::busspace {

using MappingId = uint32_t;  // 0 is never a mapping

inline constexpr uint64_t k4G = uint64_t{1} << 32;

// Maps [host, host + bytes) page by page: each 4 KiB virtual page the range touches gets a fresh
// page at a scattered bus address (never right after the previous one), exposing only the range's
// own bytes of that page. Fills frames[i] for the i-th page touched. Returns 0 when the space is
// exhausted.
MappingId MapScattered(const void* host, size_t bytes, bool below4G, PFN_NUMBER* frames);
// Maps a page-aligned block of whole pages to consecutive bus pages. Returns 0 when no run of
// free pages is found.
MappingId MapContiguous(void* host, size_t bytes, bool below4G, uint64_t* busAddress);
// Ends a mapping: its pages stop answering at once (after accesses in progress finish).
void Unmap(MappingId id);
// Keeps a mapping's bus pages but lets them answer device accesses or not: a buffer handed back
// to its owner keeps its place on the bus for when it comes again, yet a device access in
// between is a fault as if it were unmapped.
void SetAnswering(MappingId id, bool answering);
// The host block and length of a contiguous mapping at a bus address, or false.
bool ContiguousMappingAt(uint64_t busAddress, void** host, size_t* bytes, MappingId* id);
// When [host, host + bytes) lies inside a live contiguous mapping, fills the frames of the pages
// it touches and returns true.
bool FramesInsideContiguous(const void* host, size_t bytes, PFN_NUMBER* frames);

// Where new mappings go when the caller does not insist on 32-bit addresses.
bool PlaceAbove4G();

void RecordFault(uint64_t busAddress, size_t bytes, bool write, std::string reason);

}  // namespace plat::detail::busspace
