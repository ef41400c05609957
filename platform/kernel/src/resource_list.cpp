// Resource lists of a PCI function for its start request, as CM_RESOURCE_LIST byte images.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/src/physical_device.h"

namespace {

constexpr size_t kListHeader = offsetof(CM_RESOURCE_LIST, List);
// offsetof stops at the first array element, so adding the count times the descriptor size gives
// the exact length without counting an element twice.
constexpr size_t kFullHeader = offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList) +
                               offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors);
// A processor mask with bit 0 set, which means processor 0.
constexpr KAFFINITY kAffinity = 1;

// Lists the memory ranges in the order of info.memory, then at most one interrupt. The raw flag
// matters just for a message-capable interrupt; memory and line interrupts come out alike in both
// forms.
std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> Descriptors(
    const plat::detail::PhysicalDeviceInfo& info, plat::pci::ListVariant variant, bool raw) {
    using plat::pci::ListVariant;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> out;
    if (variant != ListVariant::NoMemory) {
        for (const auto& bar : info.memory) {
            // Zeroed first, so that union bytes left unset do not carry stray data into the byte
            // image.
            CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
            d.Type = CmResourceTypeMemory;
            d.ShareDisposition = CmResourceShareDeviceExclusive;
            d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
            d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(bar.base);
            d.u.Memory.Length = bar.length;
            out.push_back(d);
        }
    }
    const auto& irq = info.interrupt;
    // A function without an interrupt gets no such descriptor, whatever the variant.
    if (variant != ListVariant::NoInterrupt && irq.present) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
        d.Type = CmResourceTypeInterrupt;
        d.ShareDisposition = irq.shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
        d.Flags =
            irq.latched ? CM_RESOURCE_INTERRUPT_LATCHED : CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        if (irq.messageCapable) {
            d.Flags |= CM_RESOURCE_INTERRUPT_MESSAGE;
            // The raw form carries the message count and no level; the translated form carries the
            // level and no count.
            if (raw) {
                d.u.MessageInterrupt.Raw.Group = 0;
                d.u.MessageInterrupt.Raw.MessageCount = irq.messageCount;
                d.u.MessageInterrupt.Raw.Vector = irq.vector;
                d.u.MessageInterrupt.Raw.Affinity = kAffinity;
            } else {
                d.u.MessageInterrupt.Translated.Level = irq.level;
                d.u.MessageInterrupt.Translated.Vector = irq.vector;
                d.u.MessageInterrupt.Translated.Affinity = kAffinity;
            }
        } else {
            d.u.Interrupt.Level = irq.level;
            d.u.Interrupt.Vector = irq.vector;
            d.u.Interrupt.Affinity = kAffinity;
        }
        out.push_back(d);
    }
    return out;
}

std::vector<uint8_t> BuildList(const plat::detail::PhysicalDeviceInfo& info,
                               plat::pci::ListVariant variant, bool raw) {
    const auto partials = Descriptors(info, variant, raw);
    // Both full lists of the two-list variant hold the same descriptors: with 3 partials the image
    // is kListHeader + 2 * (kFullHeader + 3 descriptors) bytes long.
    const ULONG fullCount = variant == plat::pci::ListVariant::TwoFullLists ? 2 : 1;
    const size_t fullBytes = kFullHeader + partials.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
    std::vector<uint8_t> image(kListHeader + fullCount * fullBytes);
    std::memcpy(image.data() + offsetof(CM_RESOURCE_LIST, Count), &fullCount, sizeof(fullCount));
    for (ULONG n = 0; n < fullCount; ++n) {
        // Full lists follow one another without padding, so list n starts n * fullBytes after the
        // list header. Filling them with memcpy avoids relying on alignment.
        uint8_t* full = image.data() + kListHeader + n * fullBytes;
        CM_FULL_RESOURCE_DESCRIPTOR header{};
        header.InterfaceType = PCIBus;
        header.BusNumber = info.bus;
        header.PartialResourceList.Version = 1;
        header.PartialResourceList.Revision = 1;
        header.PartialResourceList.Count = static_cast<ULONG>(partials.size());
        // Copies only the part before the descriptors. The whole structure also has room for a
        // first descriptor and would run past the image when there are no partials.
        std::memcpy(full, &header, kFullHeader);
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (!partials.empty()) {
            std::memcpy(full + kFullHeader, partials.data(),
                        partials.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
        }
    }
    return image;
}

}  // namespace

namespace plat::pci {

// Both lists are built from the same info and variant, so they have equal counts and descriptor i
// of one describes the same resource as descriptor i of the other.
ResourceLists BuildResourceLists(PDEVICE_OBJECT pdo, ListVariant variant) {
    const auto* info = plat::detail::PhysicalInfoOf(pdo);
    if (info == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "resource lists of a device that is not a PCI function");
    ResourceLists lists;
    lists.translated = BuildList(*info, variant, false);
    lists.raw = BuildList(*info, variant, true);
    return lists;
}

}  // namespace plat::pci
