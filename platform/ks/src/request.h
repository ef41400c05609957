// The request packets the runtime hands to dispatch routines and handlers: an IRP followed by
// what the runtime knows about the request (its object, node and caller).
#pragma once

#include <type_traits>

#include "platform/kernel/io.h"
#include "platform/ks/property.h"

namespace plat::ks::rt {

class Filter;
class Pin;

struct Request {
    IRP irp;  // first: handlers get &irp
    ULONG magic;
    KSCALLER caller;
    Filter* filter;
    Pin* pin;
    ULONG nodeId;

    static constexpr ULONG kMagic = 0x5152534B;  // "KSRQ"
    static constexpr ULONG kNoNode = 0xFFFFFFFF;

    // A request with one stack location of the given function.
    Request(UCHAR major, UCHAR minor, KSCALLER who);
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    PIO_STACK_LOCATION Stack() { return &irp.Stack[0]; }
    // The request of an IRP the runtime made; stops the system for any other IRP.
    static Request* Of(PIRP irp);
};
static_assert(std::is_standard_layout_v<Request>);

}  // namespace plat::ks::rt
