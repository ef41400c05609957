/*
 * Answers a property request by finding the set and item it names in automation tables and calling
 * the item's handler. DispatchProperty copies the client's bytes, builds a Request around them,
 * picks the tables and, once the handler returns, copies the result back. Handlers learn the
 * buffer sizes from the Request's stack location through DataLength and PropertyLength, and report
 * their byte count in IoStatus.Information, usually through the Return helpers. Set-support and
 * basic-support requests are answered from the tables without calling a handler.
 */
#include "platform/ks/src/property_dispatch.h"

#include <cstring>
#include <memory>

#include "platform/kernel/bugcheck.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/request.h"

namespace plat::ks::rt {
namespace {

// KSPROPERTY_TYPE_TOPOLOGY is left out because it modifies a kind and is not one itself;
// DispatchProperty strips it before testing against this mask.
constexpr ULONG kRequestKinds = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET |
                                KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_BASICSUPPORT;

// An 8-byte aligned copy of caller bytes: on the stack when small, else on the heap.
class AlignedCopy {
  public:
    // Up to 512 bytes (64 ULONGLONGs) stay inline. 513 bytes take (513 + 7) / 8 = 65 elements on
    // the heap. The caller's size limits keep the addition from wrapping. A null source gives
    // zeroed bytes.
    AlignedCopy(const void* source, ULONG length) : length_(length) {
        if (length > sizeof(inline_)) {
            heap_.reset(new ULONGLONG[(length + 7) / 8]);
            bytes_ = reinterpret_cast<UCHAR*>(heap_.get());
        } else {
            bytes_ = reinterpret_cast<UCHAR*>(inline_);
        }
        if (length > 0) {
            if (source != nullptr) {
                std::memcpy(bytes_, source, length);
            } else {
                std::memset(bytes_, 0, length);
            }
        }
    }
    // bytes_ can point into the object itself, so a copied object would refer to the storage of
    // another.
    AlignedCopy(const AlignedCopy&) = delete;
    AlignedCopy& operator=(const AlignedCopy&) = delete;
    // Null for a length of 0, which is how a handler sees a request without a buffer.
    UCHAR* Bytes() { return length_ > 0 ? bytes_ : nullptr; }

  private:
    ULONG length_;
    ULONGLONG inline_[64] = {};
    std::unique_ptr<ULONGLONG[]> heap_;
    UCHAR* bytes_ = nullptr;
};

const KSPROPERTY_SET* FindSet(const KSAUTOMATION_TABLE* table, const GUID& set) {
    // An object may come without an automation table; that counts as a table with no sets.
    if (table == nullptr)
        return nullptr;
    for (ULONG i = 0; i < table->PropertySetsCount; ++i) {
        const KSPROPERTY_SET& s = table->PropertySets[i];
        if (s.Set != nullptr && *s.Set == set)
            return &s;
    }
    return nullptr;
}

const KSPROPERTY_ITEM* FindItem(const KSAUTOMATION_TABLE* table, const KSPROPERTY_SET* set,
                                ULONG id) {
    const auto* base = reinterpret_cast<const UCHAR*>(set->PropertyItem);
    for (ULONG i = 0; i < set->PropertiesCount; ++i) {
        // Items are stepped by the size the table states, not by sizeof(KSPROPERTY_ITEM), because
        // a driver may append its own fields to each item.
        const auto* item =
            reinterpret_cast<const KSPROPERTY_ITEM*>(base + size_t{i} * table->PropertyItemSize);
        if (item->PropertyId == id)
            return item;
    }
    return nullptr;
}

// The table travels with the set because FindItem needs its PropertyItemSize.
struct Lookup {
    const KSAUTOMATION_TABLE* table = nullptr;
    const KSPROPERTY_SET* set = nullptr;
};

// The set in the first table that has it.
Lookup FindInTables(const KSAUTOMATION_TABLE* const* tables, int count, const GUID& set) {
    for (int i = 0; i < count; ++i) {
        // The first match is final: if the set lacks the wanted item, later tables with the same
        // set are not tried.
        if (const KSPROPERTY_SET* s = FindSet(tables[i], set))
            return {tables[i], s};
    }
    return {};
}

// The GUIDs of every set of the tables, for a set-support query of GUID_NULL.
NTSTATUS ListSets(PIRP irp, PVOID data, const KSAUTOMATION_TABLE* const* tables, int count) {
    // Sets are listed in table order, and one that appears in both tables is listed twice.
    std::vector<GUID> sets;
    for (int i = 0; i < count; ++i) {
        if (tables[i] == nullptr)
            continue;
        for (ULONG s = 0; s < tables[i]->PropertySetsCount; ++s) {
            if (tables[i]->PropertySets[s].Set != nullptr) {
                sets.push_back(*tables[i]->PropertySets[s].Set);
            }
        }
    }
    return ReturnBytes(irp, data, sets.data(), static_cast<ULONG>(sets.size() * sizeof(GUID)));
}

// Basic support from the item's handlers and values: the access flags (4 bytes), the
// description (40 bytes), and the member lists when the whole description fits.
NTSTATUS BasicSupport(PIRP irp, PVOID data, const KSPROPERTY_ITEM* item) {
    ULONG access = KSPROPERTY_TYPE_BASICSUPPORT;
    if (item->GetPropertyHandler != nullptr)
        access |= KSPROPERTY_TYPE_GET;
    if (item->SetPropertyHandler != nullptr)
        access |= KSPROPERTY_TYPE_SET;
    const KSPROPERTY_VALUES* values = item->Values;
    // Summed in 64 bits, since size times count can exceed 32. One list of two 8-byte members
    // gives 40 + 16 + 16 = 72.
    ULONGLONG full = sizeof(KSPROPERTY_DESCRIPTION);
    const ULONG lists = values != nullptr ? values->MembersListCount : 0;
    for (ULONG i = 0; i < lists; ++i) {
        const KSPROPERTY_MEMBERSHEADER& h = values->MembersList[i].MembersHeader;
        full += sizeof(KSPROPERTY_MEMBERSHEADER) + ULONGLONG{h.MembersSize} * h.MembersCount;
    }
    // Past this limit check, the total fits a ULONG, which the narrowing and the 32-bit product
    // further down rely on.
    if (full > kMaxDataBytes)
        plat::BugCheck(PLATFORM_MISUSE, "property values larger than a request can carry");
    const ULONG length = DataLength(irp);
    auto* out = static_cast<UCHAR*>(data);
    if (length < sizeof(ULONG)) {
        irp->IoStatus.Information = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    // For a full size of 72, a buffer of 4 to 39 bytes gets the access flags, 40 to 71 the
    // description alone, and 72 or more everything. DescriptionSize tells the client what to
    // allocate for the last case.
    if (length < sizeof(KSPROPERTY_DESCRIPTION)) {
        std::memcpy(out, &access, sizeof(access));
        irp->IoStatus.Information = sizeof(access);
        return STATUS_SUCCESS;
    }
    KSPROPERTY_DESCRIPTION d{};
    d.AccessFlags = access;
    d.DescriptionSize = static_cast<ULONG>(full);
    if (values != nullptr) {
        d.PropTypeSet = values->PropTypeSet;
    } else {
        d.PropTypeSet.Set = KSPROPTYPESETID_General;
        d.PropTypeSet.Id = VT_ILLEGAL;
    }
    d.MembersListCount = lists;
    std::memcpy(out, &d, sizeof(d));
    irp->IoStatus.Information = sizeof(d);
    if (length < full)
        return STATUS_SUCCESS;
    // Lays out each header followed directly by its members, adding the same amounts as the sum
    // above, so the final offset equals the full size.
    ULONG at = sizeof(d);
    for (ULONG i = 0; i < lists; ++i) {
        const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
        std::memcpy(out + at, &list.MembersHeader, sizeof(list.MembersHeader));
        at += sizeof(list.MembersHeader);
        const ULONG bytes = list.MembersHeader.MembersSize * list.MembersHeader.MembersCount;
        if (bytes > 0)
            std::memcpy(out + at, list.Members, bytes);
        at += bytes;
    }
    irp->IoStatus.Information = at;
    return STATUS_SUCCESS;
}

}  // namespace

// The data buffer is described by the output length for a set as well as a get; the input length
// belongs to the property bytes.
ULONG DataLength(PIRP irp) {
    return Request::Of(irp)->Stack()->Parameters.DeviceIoControl.OutputBufferLength;
}

ULONG PropertyLength(PIRP irp) {
    return Request::Of(irp)->Stack()->Parameters.DeviceIoControl.InputBufferLength;
}

NTSTATUS ReturnBytes(PIRP irp, PVOID data, const void* bytes, ULONG size) {
    const ULONG length = DataLength(irp);
    // Set before the length is checked, so the failing answers report the needed size too. For 72
    // bytes, a 40-byte buffer fails with STATUS_BUFFER_TOO_SMALL and 72 returned.
    irp->IoStatus.Information = size;
    if (length == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (length < size)
        return STATUS_BUFFER_TOO_SMALL;
    if (size > 0)
        std::memcpy(data, bytes, size);
    return STATUS_SUCCESS;
}

NTSTATUS ReturnSizedList(PIRP irp, PVOID data, const void* list, ULONG listBytes) {
    // A list that is itself 4 bytes long is excluded, so that a ULONG-sized buffer receives the
    // list and not its size.
    if (DataLength(irp) == sizeof(ULONG) && listBytes != sizeof(ULONG)) {
        std::memcpy(data, &listBytes, sizeof(ULONG));
        irp->IoStatus.Information = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    return ReturnBytes(irp, data, list, listBytes);
}

// Makes no length check of its own, so the item's MinData must be at least the size of the value.
NTSTATUS ReturnValue(PIRP irp, PVOID data, const void* value, ULONG bytes) {
    std::memcpy(data, value, bytes);
    irp->IoStatus.Information = bytes;
    return STATUS_SUCCESS;
}

NTSTATUS DispatchProperty(Filter* filter, Pin* pin, KSCALLER caller, const void* property,
                          ULONG propertyLength, void* data, ULONG dataLength, ULONG* returned) {
    *returned = 0;
    if (property == nullptr || propertyLength < sizeof(KSPROPERTY))
        return STATUS_INVALID_BUFFER_SIZE;
    if (propertyLength > kMaxPropertyBytes || dataLength > kMaxDataBytes)
        return STATUS_INVALID_PARAMETER;
    if (dataLength > 0 && data == nullptr)
        return STATUS_INVALID_PARAMETER;

    // Everything from here on reads this copy, so the client cannot change the request between its
    // checks and its use.
    AlignedCopy propertyCopy(property, propertyLength);
    auto* request = reinterpret_cast<KSPROPERTY*>(propertyCopy.Bytes());
    const bool topology = (request->Flags & KSPROPERTY_TYPE_TOPOLOGY) != 0;
    const ULONG kind = request->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    // Clearing the lowest set bit leaves zero only for a single kind: get alone is 1 & 0 = 0,
    // while get with set is 3 & 2 = 2 and is refused.
    if ((kind & ~kRequestKinds) != 0 || kind == 0 || (kind & (kind - 1)) != 0) {
        return STATUS_INVALID_PARAMETER;  // not exactly one request kind
    }

    Request r(IRP_MJ_DEVICE_CONTROL, 0, caller);
    r.filter = filter;
    r.pin = pin;
    auto& io = r.Stack()->Parameters.DeviceIoControl;
    io.IoControlCode = IOCTL_KS_PROPERTY;
    io.InputBufferLength = propertyLength;
    io.OutputBufferLength = dataLength;
    io.Type3InputBuffer = request;

    // The tables that may answer, in order.
    const KSAUTOMATION_TABLE* tables[2] = {};
    int tableCount = 0;
    if (topology) {
        if (pin != nullptr)
            return STATUS_INVALID_DEVICE_REQUEST;
        // NodeId lies beyond the plain KSPROPERTY, so the longer length is required before it is
        // read, and the id is checked against the count before it selects a descriptor.
        if (propertyLength < sizeof(KSP_NODE))
            return STATUS_INVALID_BUFFER_SIZE;
        const ULONG node = reinterpret_cast<KSP_NODE*>(request)->NodeId;
        const KSFILTER_DESCRIPTOR* d = filter->Descriptor();
        if (node >= d->NodeDescriptorsCount)
            return STATUS_INVALID_DEVICE_REQUEST;
        r.nodeId = node;
        tables[tableCount++] = KsFilterNodeDescriptor(d, node)->AutomationTable;
    } else if (pin != nullptr) {
        // The standard table comes first and therefore wins over a driver set with the same GUID.
        tables[tableCount++] = &kPinStandardTable;
        tables[tableCount++] = pin->ks.Descriptor->AutomationTable;
    } else {
        tables[tableCount++] = &kFilterStandardTable;
        tables[tableCount++] = filter->Descriptor()->AutomationTable;
    }

    // Made for a get as well, so the handler's buffer starts with the client's bytes. The client's
    // memory is written only after the handler returns.
    AlignedCopy dataCopy(data, dataLength);
    PVOID buffer = dataCopy.Bytes();
    NTSTATUS status;
    if (kind == KSPROPERTY_TYPE_SETSUPPORT && request->Set == GUID_NULL) {
        status = ListSets(&r.irp, buffer, tables, tableCount);
    } else {
        const Lookup found = FindInTables(tables, tableCount, request->Set);
        if (found.set == nullptr)
            return STATUS_PROPSET_NOT_FOUND;
        // Finding the set is the whole answer; returned stays 0.
        if (kind == KSPROPERTY_TYPE_SETSUPPORT)
            return STATUS_SUCCESS;
        const KSPROPERTY_ITEM* item = FindItem(found.table, found.set, request->Id);
        if (item == nullptr)
            return STATUS_NOT_FOUND;
        if (kind == KSPROPERTY_TYPE_BASICSUPPORT) {
            status = BasicSupport(&r.irp, buffer, item);
        } else {
            PFNKSHANDLER handler =
                kind == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
            if (handler == nullptr)
                return STATUS_INVALID_DEVICE_REQUEST;
            if (propertyLength < item->MinProperty)
                return STATUS_INVALID_BUFFER_SIZE;
            // Reports the minimum size without running the handler, so handlers may rely on having
            // at least MinData bytes.
            if (dataLength < item->MinData) {
                *returned = item->MinData;
                return dataLength == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
            }
            status = handler(&r.irp, request, buffer);
        }
    }

    const ULONG_PTR information = r.irp.IoStatus.Information;
    if (NT_SUCCESS(status)) {
        // A successful handler must not claim more than the buffer holds: the copy back would read
        // past the private buffer and write past the client's.
        if (information > dataLength) {
            plat::BugCheck(PLATFORM_MISUSE,
                           "property handler returned more bytes than the buffer holds");
        }
        if (information > 0)
            std::memcpy(data, buffer, information);
    } else if (status == STATUS_BUFFER_OVERFLOW && dataLength > 0) {
        // Partial data: what fits is valid.
        const ULONG_PTR copy = information < dataLength ? information : dataLength;
        if (copy > 0)
            std::memcpy(data, buffer, copy);
    }
    *returned = static_cast<ULONG>(information > 0xFFFFFFFFu ? 0xFFFFFFFFu : information);
    return status;
}

}  // namespace plat::ks::rt
