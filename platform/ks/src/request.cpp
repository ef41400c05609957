/*
 * Builds the packets that carry an IRP together with its filter, pin, node and caller, and leads
 * from a bare IRP pointer back to them. The constructor stamps a magic value that Of checks before
 * it hands out the request, and the Ks accessors all go through Of.
 */
#include "platform/ks/src/request.h"

#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/ks/ks.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"

namespace plat::ks::rt {

Request::Request(UCHAR major, UCHAR minor, KSCALLER who)
    : magic(kMagic), caller(who), filter(nullptr), pin(nullptr), nodeId(kNoNode) {
    std::memset(&irp, 0, sizeof(irp));
    irp.Type = 6;
    irp.Size = sizeof(IRP);
    irp.StackCount = 1;
    irp.CurrentLocation = 1;
    irp.Stack[0].MajorFunction = major;
    irp.Stack[0].MinorFunction = minor;
}

Request* Request::Of(PIRP irp) {
    // The cast holds because irp is the first member of a standard-layout struct, so both share
    // one address.
    auto* r = reinterpret_cast<Request*>(irp);
    if (irp == nullptr || r->magic != kMagic) {
        plat::BugCheck(PLATFORM_MISUSE, "IRP not made by the kernel-streaming runtime",
                       reinterpret_cast<ULONG_PTR>(irp));
    }
    return r;
}

}  // namespace plat::ks::rt

using plat::ks::rt::Request;

KSFILTER* KsGetFilterFromIrp(PIRP Irp) {
    Request* r = Request::Of(Irp);
    return r->filter != nullptr ? &r->filter->ks : nullptr;
}

KSPIN* KsGetPinFromIrp(PIRP Irp) {
    Request* r = Request::Of(Irp);
    return r->pin != nullptr ? &r->pin->ks : nullptr;
}

ULONG KsGetNodeIdFromIrp(PIRP Irp) {
    return Request::Of(Irp)->nodeId;
}

KSCALLER KsGetCallerFromIrp(PIRP Irp) {
    return Request::Of(Irp)->caller;
}
