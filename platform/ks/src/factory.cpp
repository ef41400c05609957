/*
 * Builds, publishes and frees the filter factories of a device, and lets a caller walk the tree
 * from device to factory to filter to pin. KsCreateFilterFactory checks a driver's descriptor,
 * registers a device interface per category and then puts the factory in the device's list, where
 * FindCreateItem can find it by reference string. Two functions store serialized pin data on
 * interfaces as the FilterData value, one from a descriptor and one from plain arrays. The lists
 * of factories, filters and pins are shared under TreeLock; the walk also demands the device lock,
 * except among pins.
 */
#include "platform/ks/src/factory.h"

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/registry.h"
#include "platform/ks/client/cached_filter_data.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/device_interfaces.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/text.h"

namespace plat::ks::rt {
namespace {

// Bounds on descriptors, against corrupted tables.
constexpr ULONG kMaxDescriptorEntries = 1024;
constexpr ULONG kMaxDescriptorEntrySize = 4096;
constexpr ULONG kMaxRangeSize = 64 * 1024;

// A null table or one without property sets passes. A table with method or event sets is refused,
// so one that gets through has properties at most.
bool TableValid(const KSAUTOMATION_TABLE* table) {
    if (table == nullptr)
        return true;
    if (table->MethodSetsCount != 0 || table->EventSetsCount != 0)
        return false;
    if (table->PropertySetsCount == 0)
        return true;
    // Items may be larger than KSPROPERTY_ITEM but not smaller, or reading a field would run into
    // the next item.
    if (table->PropertySets == nullptr || table->PropertySetsCount > kMaxDescriptorEntries ||
        table->PropertyItemSize < sizeof(KSPROPERTY_ITEM) ||
        table->PropertyItemSize > kMaxDescriptorEntrySize) {
        return false;
    }
    for (ULONG i = 0; i < table->PropertySetsCount; ++i) {
        const KSPROPERTY_SET& set = table->PropertySets[i];
        if (set.Set == nullptr || set.PropertiesCount > kMaxDescriptorEntries)
            return false;
        if (set.PropertiesCount > 0 && set.PropertyItem == nullptr)
            return false;
    }
    return true;
}

bool RangesValid(ULONG count, const PKSDATARANGE* ranges) {
    if (count == 0)
        return true;
    // Allows up to 64 * 1024 = 65536 ranges. Each FormatSize must cover at least a KSDATARANGE,
    // because CacheOf reads the major format and subformat from it.
    if (ranges == nullptr || count > 64 * kMaxDescriptorEntries)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        if (ranges[i] == nullptr || ranges[i]->FormatSize < sizeof(KSDATARANGE) ||
            ranges[i]->FormatSize > kMaxRangeSize) {
            return false;
        }
    }
    return true;
}

bool PinValid(const KSPIN_DESCRIPTOR_EX& pin) {
    const KSPIN_DESCRIPTOR& d = pin.PinDescriptor;
    if (!TableValid(pin.AutomationTable))
        return false;
    if (!RangesValid(d.DataRangesCount, d.DataRanges))
        return false;
    if (!RangesValid(d.ConstrainedDataRangesCount, d.ConstrainedDataRanges))
        return false;
    // A null array is accepted when its count is zero. CacheOf and the property handlers rely on
    // that pairing and don't test the pointer again.
    if (d.InterfacesCount > kMaxDescriptorEntries ||
        (d.InterfacesCount > 0 && d.Interfaces == nullptr)) {
        return false;
    }
    if (d.MediumsCount > kMaxDescriptorEntries || (d.MediumsCount > 0 && d.Mediums == nullptr))
        return false;
    if (d.DataFlow != KSPIN_DATAFLOW_IN && d.DataFlow != KSPIN_DATAFLOW_OUT)
        return false;
    // An indeterminate limit skips the comparison. Otherwise a pin with InstancesPossible 1 and
    // InstancesNecessary 2 fails, as its need could not be met.
    if (pin.InstancesPossible != KSINSTANCE_INDETERMINATE &&
        pin.InstancesNecessary > pin.InstancesPossible) {
        return false;
    }
    if (pin.AllocatorFraming != nullptr &&
        (pin.AllocatorFraming->CountItems == 0 || pin.AllocatorFraming->CountItems > 64)) {
        return false;
    }
    return true;
}

// A driver's filter descriptor, checked once before the runtime relies on it.
bool DescriptorValid(const KSFILTER_DESCRIPTOR* d) {
    if (d == nullptr || d->Version != KSFILTER_DESCRIPTOR_VERSION)
        return false;
    if (!TableValid(d->AutomationTable))
        return false;
    // The counts are bounded before a loop uses them, so a corrupted count can't send the walk far
    // past its array.
    if (d->PinDescriptorsCount > kMaxDescriptorEntries ||
        d->NodeDescriptorsCount > kMaxDescriptorEntries ||
        d->CategoriesCount > kMaxDescriptorEntries || d->ConnectionsCount > kMaxDescriptorEntries) {
        return false;
    }
    if (d->PinDescriptorsCount > 0) {
        // Base pointer and entry size are checked before KsFilterPinDescriptor uses them to find
        // the entry for an index.
        if (d->PinDescriptors == nullptr || d->PinDescriptorSize < sizeof(KSPIN_DESCRIPTOR_EX) ||
            d->PinDescriptorSize > kMaxDescriptorEntrySize) {
            return false;
        }
        for (ULONG i = 0; i < d->PinDescriptorsCount; ++i) {
            if (!PinValid(*KsFilterPinDescriptor(d, i)))
                return false;
        }
    }
    if (d->NodeDescriptorsCount > 0) {
        if (d->NodeDescriptors == nullptr || d->NodeDescriptorSize < sizeof(KSNODE_DESCRIPTOR) ||
            d->NodeDescriptorSize > kMaxDescriptorEntrySize) {
            return false;
        }
        for (ULONG i = 0; i < d->NodeDescriptorsCount; ++i) {
            if (!TableValid(KsFilterNodeDescriptor(d, i)->AutomationTable))
                return false;
        }
    }
    if (d->CategoriesCount > 0 && d->Categories == nullptr)
        return false;
    if (d->ConnectionsCount > 0 && d->Connections == nullptr)
        return false;
    for (ULONG i = 0; i < d->ConnectionsCount; ++i) {
        const KSTOPOLOGY_CONNECTION& c = d->Connections[i];
        // An end on KSFILTER_NODE names a pin of the filter itself, so the pin number is checked;
        // another end must name an existing node. With 2 pins and 1 node, (KSFILTER_NODE, 1) and
        // (0, 0) pass, while (KSFILTER_NODE, 2) and (1, 0) fail.
        auto endOk = [d](ULONG node, ULONG pin) {
            return node == KSFILTER_NODE ? pin < d->PinDescriptorsCount
                                         : node < d->NodeDescriptorsCount;
        };
        if (!endOk(c.FromNode, c.FromNodePin) || !endOk(c.ToNode, c.ToNodePin))
            return false;
    }
    return true;
}

// Expects a descriptor that passed DescriptorValid, since it follows range pointers without tests
// of its own. Nodes, connections and constrained ranges don't enter the cached data.
CachedFilterData CacheOf(const KSFILTER_DESCRIPTOR* d) {
    CachedFilterData data;
    for (ULONG i = 0; i < d->PinDescriptorsCount; ++i) {
        const KSPIN_DESCRIPTOR_EX* pin = KsFilterPinDescriptor(d, i);
        const KSPIN_DESCRIPTOR& pd = pin->PinDescriptor;
        CachedPin cached;
        cached.output = pd.DataFlow == KSPIN_DATAFLOW_OUT;
        cached.instancesPossible = pin->InstancesPossible;
        cached.instancesNecessary = pin->InstancesNecessary;
        cached.category = pd.Category != nullptr ? *pd.Category : GUID_NULL;
        cached.mediums.assign(pd.Mediums, pd.Mediums + pd.MediumsCount);
        for (ULONG r = 0; r < pd.DataRangesCount; ++r) {
            cached.mediaTypes.push_back(
                {pd.DataRanges[r]->MajorFormat, pd.DataRanges[r]->SubFormat});
        }
        data.pins.push_back(std::move(cached));
    }
    return data;
}

NTSTATUS WriteFilterData(std::u16string_view link, const std::vector<uint8_t>& bytes) {
    return interfaces::SetValue(link, u"FilterData", REG_BINARY, bytes.data(),
                                static_cast<ULONG>(bytes.size()));
}

// Matches by address and doesn't dereference the context. The caller holds TreeLock during the
// walk, and the result carries no added reference.
Factory* FactoryOfContext(Device* device, const void* context) {
    for (Factory* f : device->factories) {
        if (&f->ks == context)
            return f;
    }
    return nullptr;
}

}  // namespace

Factory::Factory(Device* owner, const KSFILTER_DESCRIPTOR* descriptor, std::u16string reference,
                 ULONG flags, PFNKSFILTERFACTORYPOWER sleepCallback,
                 PFNKSFILTERFACTORYPOWER wakeCallback)
    : Object(Kind::Factory),
      device(owner),
      referenceString(std::move(reference)),
      createItemFlags(flags),
      sleep(sleepCallback),
      wake(wakeCallback) {
    ks.FilterDescriptor = descriptor;
    ks.Bag = bag.Handle();
    // Entered so that the public struct can be resolved back to this object; OnLastUnref takes the
    // entry out again.
    directory::Add(&ks, this);
    std::lock_guard lock(TreeLock());
    // allFactories lists a factory from construction until its last reference goes, even after
    // FreeCreateItem has taken it off factories.
    device->allFactories.push_back(this);
}

// Leaves links either complete or empty. Enabling is a separate step, which KsCreateFilterFactory
// takes once this has succeeded.
NTSTATUS Factory::RegisterInterfaces() {
    const KSFILTER_DESCRIPTOR* d = ks.FilterDescriptor;
    for (ULONG i = 0; i < d->CategoriesCount; ++i) {
        std::u16string link;
        NTSTATUS status = interfaces::Register(device->ks.PhysicalDeviceObject, d->Categories[i],
                                               referenceString, &link);
        if (!NT_SUCCESS(status)) {
            // Must come before the clear, as SetInterfacesState works from links. If the third of
            // three categories fails, the first two are disabled here.
            SetInterfacesState(false);
            links.clear();
            return status;
        }
        links.push_back(std::move(link));
    }
    return STATUS_SUCCESS;
}

void Factory::SetInterfacesState(bool enable) {
    for (const std::u16string& link : links)
        interfaces::SetState(link, enable);
}

void Factory::FreeCreateItem() {
    {
        std::lock_guard lock(TreeLock());
        // A repeated call returns here, so the device's reference is dropped just once.
        if (!active)
            return;
        active = false;
        auto& list = device->factories;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == this) {
                list.erase(it);
                break;
            }
        }
    }
    // The rest runs after the lock is let go, since a last Unref leads to OnLastUnref, which takes
    // TreeLock itself. Open filters hold references of their own, so the factory lives on until
    // they close.
    SetInterfacesState(false);
    Unref();  // the device's reference
}

void Factory::OnLastUnref() {
    // The bag is emptied while ks can still be looked up in the directory.
    bag.Empty();
    directory::Remove(&ks);
    std::lock_guard lock(TreeLock());
    auto& all = device->allFactories;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (*it == this) {
            all.erase(it);
            break;
        }
    }
}

Factory* FindCreateItem(Device* device, std::u16string_view referenceString) {
    std::lock_guard lock(TreeLock());
    for (Factory* f : device->factories) {
        if (f->active && EqualNoCase(f->referenceString, referenceString)) {
            // Taken under the lock, so that FreeCreateItem on another thread can't drop the last
            // reference before the caller has its own. The caller must Unref.
            f->Ref();
            return f;
        }
    }
    return nullptr;
}

}  // namespace plat::ks::rt

using plat::ks::rt::Device;
using plat::ks::rt::Factory;
using plat::ks::rt::Filter;
using plat::ks::rt::Kind;
using plat::ks::rt::Pin;
using plat::ks::rt::TreeLock;

// The checks come first, then the object, its interfaces, and last the entry in factories, so a
// failure has little to undo. The descriptor is kept by pointer and must outlive the factory.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PCWSTR RefString, PVOID SecurityDescriptor, ULONG CreateItemFlags,
                               PFNKSFILTERFACTORYPOWER SleepCallback,
                               PFNKSFILTERFACTORYPOWER WakeCallback,
                               KSFILTERFACTORY** FilterFactory) {
    UNREFERENCED_PARAMETER(SecurityDescriptor);
    if (FilterFactory != nullptr)
        *FilterFactory = nullptr;
    Device* device = Device::FromFdo(DeviceObject);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!plat::ks::rt::DescriptorValid(Descriptor))
        return STATUS_INVALID_PARAMETER;
    std::u16string reference;
    if (RefString != nullptr) {
        // Copies at most 256 characters and drops the rest, so two longer strings that agree in
        // their first 256 count as the same name.
        for (PCWSTR p = RefString; *p != 0 && reference.size() < 256; ++p)
            reference += *p;
    }
    // The lookup ignores case, so "Capture" clashes with "CAPTURE". It also adds a reference,
    // which has to be given back before leaving.
    if (plat::ks::rt::Factory* clash = plat::ks::rt::FindCreateItem(device, reference)) {
        clash->Unref();
        return STATUS_OBJECT_NAME_COLLISION;
    }
    if (plat::faults::ShouldFail("ks.factory"))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* factory = new Factory(device, Descriptor, std::move(reference), CreateItemFlags,
                                SleepCallback, WakeCallback);
    NTSTATUS status = factory->RegisterInterfaces();
    if (!NT_SUCCESS(status)) {
        // The factory is not yet in factories, so dropping the creation reference is enough:
        // OnLastUnref takes it off allFactories.
        factory->Unref();
        return status;
    }
    // On a device that is neither started nor starting, the interfaces stay registered but are not
    // enabled here.
    if (device->ks.Started || device->starting)
        factory->SetInterfacesState(true);
    {
        std::lock_guard lock(TreeLock());
        device->factories.push_back(factory);  // the device holds the creation reference
    }
    if (FilterFactory != nullptr)
        *FilterFactory = &factory->ks;
    return STATUS_SUCCESS;
}

// A null descriptor means the factory's own. One passed in serves this write and doesn't replace
// ks.FilterDescriptor.
NTSTATUS KsFilterFactoryUpdateCacheData(KSFILTERFACTORY* FilterFactory,
                                        const KSFILTER_DESCRIPTOR* FilterDescriptor) {
    Factory* factory = Factory::Of(FilterFactory);
    const KSFILTER_DESCRIPTOR* d =
        FilterDescriptor != nullptr ? FilterDescriptor : factory->ks.FilterDescriptor;
    if (!plat::ks::rt::DescriptorValid(d))
        return STATUS_INVALID_PARAMETER;
    const std::vector<uint8_t> bytes =
        plat::ks::SerializeCachedFilterData(plat::ks::rt::CacheOf(d));
    // Stops at the first failure, so links written before it keep the new data. A factory without
    // categories has no links and succeeds without a write.
    for (const std::u16string& link : factory->links) {
        NTSTATUS status = plat::ks::rt::WriteFilterData(link, bytes);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

// Context is the address of a KSFILTERFACTORY. One that matches no listed factory, such as one
// already freed, is ignored, while a header that is not a device is a bug check.
void KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context) {
    Device* device = static_cast<Device*>(plat::ks::rt::directory::Find(Header, Kind::Device));
    if (device == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsFreeObjectCreateItemsByContext: not a device header");
    Factory* factory;
    {
        std::lock_guard lock(TreeLock());
        factory = plat::ks::rt::FactoryOfContext(device, Context);
    }
    if (factory != nullptr)
        factory->FreeCreateItem();
}

NTSTATUS KsRegisterFilterWithNoKSPins(PDEVICE_OBJECT DeviceObject, const GUID* InterfaceClassGUID,
                                      ULONG PinCount, const BOOLEAN* PinDirection,
                                      const KSPIN_MEDIUM* MediumList, const GUID* CategoryList) {
    if (InterfaceClassGUID == nullptr || PinCount > 1024 ||
        (PinCount > 0 && (PinDirection == nullptr || MediumList == nullptr))) {
        return STATUS_INVALID_PARAMETER;
    }
    // The interfaces must exist already; with an empty list there is nowhere to store the data.
    const auto records = plat::ks::rt::interfaces::List(*InterfaceClassGUID, DeviceObject, true);
    if (records.empty())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    plat::ks::CachedFilterData data;
    // The arrays run in parallel, entry i of each describing pin i. Each pin gets one possible
    // instance and one medium, and no media types are recorded.
    for (ULONG i = 0; i < PinCount; ++i) {
        plat::ks::CachedPin pin;
        pin.output = PinDirection[i] != FALSE;
        pin.instancesPossible = 1;
        pin.category = CategoryList != nullptr ? CategoryList[i] : GUID_NULL;
        pin.mediums.push_back(MediumList[i]);
        data.pins.push_back(std::move(pin));
    }
    const std::vector<uint8_t> bytes = plat::ks::SerializeCachedFilterData(data);
    for (const auto& r : records) {
        NTSTATUS status = plat::ks::rt::WriteFilterData(r.link, bytes);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

namespace {

// Checks that the caller already holds the device lock; it doesn't acquire it.
void RequireDeviceLock(Device* device, const char* what) {
    if (!device->HeldByCaller())
        plat::BugCheck(PLATFORM_MISUSE, what);
}

// The pins of a filter in order of factory id, then creation.
std::vector<Pin*> AllPins(Filter* filter) {
    // The caller holds TreeLock. With pin a under id 0 and pins b, c under id 1, the result is a,
    // b, c.
    std::vector<Pin*> all;
    for (const auto& list : filter->pins)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

template <typename T>
T* After(const std::vector<T*>& list, const T* item) {
    // Writing the bound as i + 1 avoids size() - 1, which would wrap on an empty list. The last
    // item and an item not in the list both give null.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i] == item)
            return list[i + 1];
    }
    return nullptr;
}

}  // namespace

// The child comes back without an added reference. Pins are the leaves of the tree, so they fall
// to the default case and give null.
PVOID KsGetFirstChild(PVOID Object) {
    plat::ks::rt::Object* o = plat::ks::rt::directory::FindAny(Object);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsGetFirstChild: not a kernel-streaming object");
    switch (o->GetKind()) {
        case Kind::Device: {
            auto* device = static_cast<Device*>(o);
            RequireDeviceLock(device, "KsGetFirstChild without the device lock");
            std::lock_guard lock(TreeLock());
            // Reads factories and not allFactories, so a factory whose create item was freed is
            // not met.
            return device->factories.empty() ? nullptr : &device->factories.front()->ks;
        }
        case Kind::Factory: {
            auto* factory = static_cast<Factory*>(o);
            RequireDeviceLock(factory->device, "KsGetFirstChild without the device lock");
            std::lock_guard lock(TreeLock());
            return factory->filters.empty() ? nullptr : &factory->filters.front()->ks;
        }
        case Kind::Filter: {
            std::lock_guard lock(TreeLock());
            const auto pins = AllPins(static_cast<Filter*>(o));
            return pins.empty() ? nullptr : &pins.front()->ks;
        }
        default:
            return nullptr;
    }
}

PVOID KsGetNextSibling(PVOID Object) {
    plat::ks::rt::Object* o = plat::ks::rt::directory::FindAny(Object);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsGetNextSibling: not a kernel-streaming object");
    switch (o->GetKind()) {
        case Kind::Factory: {
            auto* factory = static_cast<Factory*>(o);
            RequireDeviceLock(factory->device, "KsGetNextSibling without the device lock");
            std::lock_guard lock(TreeLock());
            // A factory whose create item was freed is no longer in this list, so After finds no
            // match and the walk ends with null.
            Factory* next = After(factory->device->factories, factory);
            return next != nullptr ? &next->ks : nullptr;
        }
        case Kind::Filter: {
            auto* filter = static_cast<Filter*>(o);
            RequireDeviceLock(filter->factory->device, "KsGetNextSibling without the device lock");
            std::lock_guard lock(TreeLock());
            Filter* next = After(filter->factory->filters, filter);
            return next != nullptr ? &next->ks : nullptr;
        }
        case Kind::Pin: {
            auto* pin = static_cast<Pin*>(o);
            std::lock_guard lock(TreeLock());
            // The next pin may belong to a later pin factory id, as AllPins joins the lists.
            Pin* next = After(AllPins(pin->filter), pin);
            return next != nullptr ? &next->ks : nullptr;
        }
        default:
            return nullptr;
    }
}
