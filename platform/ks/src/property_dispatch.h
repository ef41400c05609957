// Checking property requests against automation tables and calling their handlers.
#pragma once

#include "platform/ks/ks.h"

namespace plat::ks::rt {

class Filter;
class Pin;

// Bounds of one request; larger requests are refused before anything is copied.
inline constexpr ULONG kMaxPropertyBytes = 64 * 1024;
inline constexpr ULONG kMaxDataBytes = 16 * 1024 * 1024;

// A request to a filter (pin == null) or a pin: property bytes and a data buffer, both the
// client's. Copies them, checks the request against the runtime's standard sets and the
// object's automation table (or, for a topology request, the node's), calls the handler of a
// get or a set with the copies and copies the returned bytes back.
NTSTATUS DispatchProperty(Filter* filter, Pin* pin, KSCALLER caller, const void* property,
                          ULONG propertyLength, void* data, ULONG dataLength, ULONG* returned);

// The data buffer's length of the request a handler runs for.
ULONG DataLength(PIRP irp);
// The property bytes' length.
ULONG PropertyLength(PIRP irp);

// Answers with the size-query protocol: no buffer gives the size with STATUS_BUFFER_OVERFLOW, a
// short one STATUS_BUFFER_TOO_SMALL (with the size), one that holds the bytes receives them.
NTSTATUS ReturnBytes(PIRP irp, PVOID data, const void* bytes, ULONG size);
// Answers a list request with the size-query protocol: no buffer gives the size with
// STATUS_BUFFER_OVERFLOW, a ULONG-sized buffer receives the size, a buffer that holds the list
// receives it, anything between is STATUS_BUFFER_TOO_SMALL.
NTSTATUS ReturnSizedList(PIRP irp, PVOID data, const void* list, ULONG listBytes);
// Returns a fixed-size value (the caller's buffer is at least MinData long).
NTSTATUS ReturnValue(PIRP irp, PVOID data, const void* value, ULONG bytes);

// The runtime's own sets.
extern const KSAUTOMATION_TABLE kFilterStandardTable;  // pin factories, topology, general
extern const KSAUTOMATION_TABLE kPinStandardTable;     // connection, stream

}  // namespace plat::ks::rt
