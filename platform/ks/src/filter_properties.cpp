// The sets the runtime answers on every filter: pin factories (with data intersection),
// topology and the component id.
#include <cstring>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/intersection.h"
#include "platform/ks/src/property_dispatch.h"
#include "platform/ks/src/text.h"

namespace plat::ks::rt {
namespace {

// Filter::Of insists on a filter of this runtime, so the handlers below use the result without a
// null test.
Filter* FilterOf(PIRP irp) {
    return Filter::Of(KsGetFilterFromIrp(irp));
}

// A KSMULTIPLE_ITEM list of fixed-size items.
template <typename T>
NTSTATUS ReturnItems(PIRP irp, PVOID data, const T* items, ULONG count) {
    // The count is widened to size_t before the multiplication, so the product isn't formed in 32
    // bits. Two GUIDs give 8 + 2 * 16 = 40 bytes, and the header's size field includes the header
    // itself.
    std::vector<UCHAR> list(sizeof(KSMULTIPLE_ITEM) + size_t{count} * sizeof(T));
    const KSMULTIPLE_ITEM header{static_cast<ULONG>(list.size()), count};
    std::memcpy(list.data(), &header, sizeof(header));
    // With no items the pointer may be null, and the reply is the bare header with a count of 0.
    if (count > 0)
        std::memcpy(list.data() + sizeof(header), items, size_t{count} * sizeof(T));
    return ReturnSizedList(irp, data, list.data(), static_cast<ULONG>(list.size()));
}

NTSTATUS GetCTypes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const ULONG count = FilterOf(irp)->PinCount();
    return ReturnValue(irp, data, &count, sizeof(count));
}

// Handlers of KSP_PIN requests get the pin factory the request names, once its id is checked.
using PinHandler = NTSTATUS (*)(PIRP irp, Filter* filter, ULONG id, const KSPIN_DESCRIPTOR_EX& pin,
                                PVOID data);

// Adapts a PinHandler to the handler signature of the property table. The handler is a template
// argument, so each property gets its own plain function whose address can stand in kPinItems.
template <PinHandler Handler>
NTSTATUS ForPin(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    Filter* filter = FilterOf(irp);
    // The cast relies on the kPinProperty minimum that the ForPin rows of kPinItems set, so a
    // shorter request should not get this far.
    const ULONG id = reinterpret_cast<const KSP_PIN*>(request)->PinId;
    if (id >= filter->PinCount())
        return STATUS_INVALID_PARAMETER;
    return Handler(irp, filter, id, *filter->PinDescriptor(id), data);
}

NTSTATUS CInstances(PIRP irp, Filter* filter, ULONG id, const KSPIN_DESCRIPTOR_EX& pin,
                    PVOID data) {
    // Pairs the descriptor's limit with the pins now open on this one filter; GlobalCInstances
    // adds up the whole factory.
    const KSPIN_CINSTANCES counts{pin.InstancesPossible, filter->PinInstances(id)};
    return ReturnValue(irp, data, &counts, sizeof(counts));
}

NTSTATUS GlobalCInstances(PIRP irp, Filter* filter, ULONG id, const KSPIN_DESCRIPTOR_EX& pin,
                          PVOID data) {
    KSPIN_CINSTANCES counts{pin.InstancesPossible, 0};
    std::vector<Filter*> siblings;
    {
        std::lock_guard lock(TreeLock());
        // The list is copied and each filter referenced under TreeLock, then counted after the
        // lock is released, because PinInstances takes that lock itself. The references keep the
        // filters alive in between.
        siblings = filter->factory->filters;
        for (Filter* f : siblings)
            f->Ref();
    }
    for (Filter* f : siblings) {
        // Filters of one factory share its descriptor, so the id means the same pin factory in
        // each. Three filters with 1, 0 and 2 such pins give 3.
        counts.CurrentCount += f->PinInstances(id);
        f->Unref();
    }
    return ReturnValue(irp, data, &counts, sizeof(counts));
}

NTSTATUS NecessaryInstances(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    return ReturnValue(irp, data, &pin.InstancesNecessary, sizeof(ULONG));
}

NTSTATUS DataFlow(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    const ULONG flow = pin.PinDescriptor.DataFlow;
    return ReturnValue(irp, data, &flow, sizeof(flow));
}

NTSTATUS Communication(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    const ULONG communication = pin.PinDescriptor.Communication;
    return ReturnValue(irp, data, &communication, sizeof(communication));
}

NTSTATUS Category(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    // The category is optional in a descriptor, and its absence is reported as an error here, not
    // as GUID_NULL.
    if (pin.PinDescriptor.Category == nullptr)
        return STATUS_NOT_FOUND;
    return ReturnValue(irp, data, pin.PinDescriptor.Category, sizeof(GUID));
}

// The name GUID (or the category when the pin has no name) as text with its terminator.
NTSTATUS Name(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    const GUID* name =
        pin.PinDescriptor.Name != nullptr ? pin.PinDescriptor.Name : pin.PinDescriptor.Category;
    if (name == nullptr)
        return STATUS_NOT_FOUND;
    const std::u16string text = GuidText(*name);
    // The length is in bytes and counts the terminator: a text of 38 characters gives (38 + 1) * 2
    // = 78.
    return ReturnBytes(irp, data, text.c_str(),
                       static_cast<ULONG>((text.size() + 1) * sizeof(char16_t)));
}

NTSTATUS Interfaces(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    // A pin that lists no interfaces is reported as having the standard streaming one, so a client
    // doesn't get an empty list. Mediums does likewise with the standard medium.
    if (pin.PinDescriptor.InterfacesCount == 0) {
        const KSPIN_INTERFACE standard{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING,
                                       0};
        return ReturnItems(irp, data, &standard, 1);
    }
    return ReturnItems(irp, data, pin.PinDescriptor.Interfaces, pin.PinDescriptor.InterfacesCount);
}

NTSTATUS Mediums(PIRP irp, Filter*, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    if (pin.PinDescriptor.MediumsCount == 0) {
        const KSPIN_MEDIUM standard{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
        return ReturnItems(irp, data, &standard, 1);
    }
    return ReturnItems(irp, data, pin.PinDescriptor.Mediums, pin.PinDescriptor.MediumsCount);
}

// The ranges as they are now: drivers rewrite them under the device lock.
NTSTATUS ReturnRanges(PIRP irp, PVOID data, Filter* filter, ULONG count,
                      const PKSDATARANGE* ranges) {
    Device* device = filter->factory->device;
    std::vector<UCHAR> list;
    // Held across both passes, so that the sizes added up in the first still hold when the second
    // copies the ranges.
    device->Acquire();
    ULONGLONG size = sizeof(KSMULTIPLE_ITEM);
    // Alignment comes before each range and not after it, so the total has no padding behind the
    // last one. The sum is 64 bits wide, which lets the limit below be tested before it is cast to
    // ULONG.
    for (ULONG i = 0; i < count; ++i)
        size = AlignRange(size) + CheckedRangeSize(ranges[i]);
    if (size > kMaxDataBytes) {
        plat::BugCheck(PLATFORM_MISUSE, "data ranges larger than a request can carry");
    }
    // Filling with zeros also sets the gaps that alignment leaves between ranges, so no stray
    // bytes reach the client.
    list.assign(size, 0);
    const KSMULTIPLE_ITEM header{static_cast<ULONG>(size), count};
    std::memcpy(list.data(), &header, sizeof(header));
    ULONGLONG at = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < count; ++i) {
        // Repeats the steps of the sizing pass exactly; if the two differed, the copy could run
        // past the end of the list.
        at = AlignRange(at);
        std::memcpy(list.data() + at, ranges[i], ranges[i]->FormatSize);
        at += ranges[i]->FormatSize;
    }
    // The reply is made from the private copy, so the device lock isn't needed any longer.
    device->Release();
    return ReturnSizedList(irp, data, list.data(), static_cast<ULONG>(list.size()));
}

NTSTATUS DataRanges(PIRP irp, Filter* filter, ULONG, const KSPIN_DESCRIPTOR_EX& pin, PVOID data) {
    return ReturnRanges(irp, data, filter, pin.PinDescriptor.DataRangesCount,
                        pin.PinDescriptor.DataRanges);
}

NTSTATUS ConstrainedDataRanges(PIRP irp, Filter* filter, ULONG, const KSPIN_DESCRIPTOR_EX& pin,
                               PVOID data) {
    const KSPIN_DESCRIPTOR& d = pin.PinDescriptor;
    // Without constrained ranges the pin's ordinary ones are the answer. The 0 passed as id has no
    // effect, since DataRanges ignores that argument.
    if (d.ConstrainedDataRangesCount == 0)
        return DataRanges(irp, filter, 0, pin, data);
    return ReturnRanges(irp, data, filter, d.ConstrainedDataRangesCount, d.ConstrainedDataRanges);
}

// Checks the pin id itself and doesn't go through ForPin, because a PinHandler isn't given the
// request, which IntersectRanges needs together with its length.
NTSTATUS DataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    Filter* filter = FilterOf(irp);
    auto* pinRequest = reinterpret_cast<KSP_PIN*>(request);
    if (pinRequest->PinId >= filter->PinCount())
        return STATUS_INVALID_PARAMETER;
    return IntersectRanges(irp, filter, filter->PinDescriptor(pinRequest->PinId), pinRequest,
                           PropertyLength(irp), data, DataLength(irp));
}

NTSTATUS GetTopologyCategories(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOf(irp)->Descriptor();
    return ReturnItems(irp, data, d->Categories, d->CategoriesCount);
}

NTSTATUS GetTopologyNodes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOf(irp)->Descriptor();
    std::vector<GUID> types(d->NodeDescriptorsCount);
    // Each type is reached by pointer from its own node descriptor, so the types are gathered into
    // one array first. A node without a type still takes a slot as GUID_NULL, which keeps
    // positions equal to the node numbers used in connections.
    for (ULONG i = 0; i < d->NodeDescriptorsCount; ++i) {
        const GUID* type = KsFilterNodeDescriptor(d, i)->Type;
        types[i] = type != nullptr ? *type : GUID_NULL;
    }
    return ReturnItems(irp, data, types.data(), d->NodeDescriptorsCount);
}

NTSTATUS GetTopologyConnections(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOf(irp)->Descriptor();
    return ReturnItems(irp, data, d->Connections, d->ConnectionsCount);
}

NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR* d = FilterOf(irp)->Descriptor();
    if (d->ComponentId == nullptr)
        return STATUS_NOT_FOUND;
    return ReturnValue(irp, data, d->ComponentId, sizeof(KSCOMPONENTID));
}

constexpr ULONG kPinProperty = sizeof(KSP_PIN);

// The two sizes in a row are the least request and the least data it accepts. A data minimum of 0
// marks replies of varying length, whose handlers deal with the buffer size through the Return
// helpers or IntersectRanges. Data intersection asks for a KSMULTIPLE_ITEM after the KSP_PIN, as
// the client's ranges follow there. No row has a set handler, so these properties can only be
// read.
const KSPROPERTY_ITEM kPinItems[] = {
    {KSPROPERTY_PIN_CINSTANCES, ForPin<CInstances>, kPinProperty, sizeof(KSPIN_CINSTANCES), nullptr,
     nullptr},
    {KSPROPERTY_PIN_CTYPES, GetCTypes, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr},
    {KSPROPERTY_PIN_DATAFLOW, ForPin<DataFlow>, kPinProperty, sizeof(ULONG), nullptr, nullptr},
    {KSPROPERTY_PIN_DATARANGES, ForPin<DataRanges>, kPinProperty, 0, nullptr, nullptr},
    {KSPROPERTY_PIN_DATAINTERSECTION, DataIntersection, kPinProperty + sizeof(KSMULTIPLE_ITEM), 0,
     nullptr, nullptr},
    {KSPROPERTY_PIN_INTERFACES, ForPin<Interfaces>, kPinProperty, 0, nullptr, nullptr},
    {KSPROPERTY_PIN_MEDIUMS, ForPin<Mediums>, kPinProperty, 0, nullptr, nullptr},
    {KSPROPERTY_PIN_COMMUNICATION, ForPin<Communication>, kPinProperty, sizeof(ULONG), nullptr,
     nullptr},
    {KSPROPERTY_PIN_GLOBALCINSTANCES, ForPin<GlobalCInstances>, kPinProperty,
     sizeof(KSPIN_CINSTANCES), nullptr, nullptr},
    {KSPROPERTY_PIN_NECESSARYINSTANCES, ForPin<NecessaryInstances>, kPinProperty, sizeof(ULONG),
     nullptr, nullptr},
    {KSPROPERTY_PIN_CATEGORY, ForPin<Category>, kPinProperty, sizeof(GUID), nullptr, nullptr},
    {KSPROPERTY_PIN_NAME, ForPin<Name>, kPinProperty, 0, nullptr, nullptr},
    {KSPROPERTY_PIN_CONSTRAINEDDATARANGES, ForPin<ConstrainedDataRanges>, kPinProperty, 0, nullptr,
     nullptr},
};

// These requests name no pin, so a plain KSPROPERTY is enough, and their lists vary in length.
const KSPROPERTY_ITEM kTopologyItems[] = {
    {KSPROPERTY_TOPOLOGY_CATEGORIES, GetTopologyCategories, sizeof(KSPROPERTY), 0, nullptr,
     nullptr},
    {KSPROPERTY_TOPOLOGY_NODES, GetTopologyNodes, sizeof(KSPROPERTY), 0, nullptr, nullptr},
    {KSPROPERTY_TOPOLOGY_CONNECTIONS, GetTopologyConnections, sizeof(KSPROPERTY), 0, nullptr,
     nullptr},
};

const KSPROPERTY_ITEM kGeneralItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, GetComponentId, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID),
     nullptr, nullptr},
};

const KSPROPERTY_SET kFilterSets[] = {
    KsPropertySet(KSPROPSETID_Pin, kPinItems),
    KsPropertySet(KSPROPSETID_Topology, kTopologyItems),
    KsPropertySet(KSPROPSETID_General, kGeneralItems),
};

}  // namespace

// Sits outside the unnamed namespace so that other sources can link to it, while the sets and
// handlers it leads to stay private.
const KSAUTOMATION_TABLE kFilterStandardTable = KsPropertyTable(kFilterSets);

}  // namespace plat::ks::rt
