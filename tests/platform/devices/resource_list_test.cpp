// Resource lists for a function's start request, read back the way a driver walks them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/devices/fake_pci.h"
#include "tests/support/kernel_fixture.h"

namespace {

using plat::pci::ListVariant;

// One parsed full descriptor, with its partials copied out so that the checks do not depend on the
// image's layout. The version comes from the nested partial list, because the full descriptor
// itself has none.
struct FullList {
    INTERFACE_TYPE interfaceType;
    ULONG busNumber;
    USHORT version;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> partials;
};

// Walks the full descriptors back to back, each sized by its count, and checks that the walk
// ends exactly at the end of the image.
std::vector<FullList> Parse(const std::vector<uint8_t>& image) {
    std::vector<FullList> lists;
    // The header sizes use offsetof rather than sizeof because both structures end in an array
    // declared with one element. With sizeof, a list holding no descriptors would look too short.
    const size_t listHeader = offsetof(CM_RESOURCE_LIST, List);
    const size_t fullHeader = offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList) +
                              offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors);
    EXPECT_GE(image.size(), listHeader);
    if (image.size() < listHeader)
        return lists;
    const auto* list = reinterpret_cast<const CM_RESOURCE_LIST*>(image.data());
    size_t at = listHeader;
    for (ULONG n = 0; n < list->Count; ++n) {
        // The expectation records the failure and the test below it ends the walk. An ASSERT macro
        // cannot do both here, since it returns without a value and this function returns a
        // vector.
        EXPECT_LE(at + fullHeader, image.size());
        if (at + fullHeader > image.size())
            return lists;
        const auto* full = reinterpret_cast<const CM_FULL_RESOURCE_DESCRIPTOR*>(image.data() + at);
        const ULONG count = full->PartialResourceList.Count;
        // With a count of 3, the descriptor ends three partials behind its header. This end is
        // checked before the partials are read, because the count comes from the image itself.
        const size_t end = at + fullHeader + count * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
        EXPECT_LE(end, image.size());
        if (end > image.size())
            return lists;
        const auto* first = full->PartialResourceList.PartialDescriptors;
        lists.push_back({full->InterfaceType, full->BusNumber, full->PartialResourceList.Version,
                         std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>(first, first + count)});
        // Full descriptors vary in size, so the next one is found by its byte offset. Indexing
        // List[n] would land in the wrong place after a descriptor with two or more partials.
        at = end;
    }
    EXPECT_EQ(at, image.size()) << "bytes after the last full descriptor";
    return lists;
}

// One row of the table. The variant and the four flags after it are inputs, and the last three
// fields are the expected outcome.
struct Case {
    const char* name;
    ListVariant variant;
    bool interruptPresent;
    bool messageCapable;
    bool latched;
    bool shared;
    size_t fullLists;
    bool expectMemory;
    // Kept apart from interruptPresent because the NoInterrupt variant leaves the interrupt out
    // although the function has one.
    bool expectInterrupt;
};

class ResourceListTest : public qn::test::KernelTest, public testing::WithParamInterface<Case> {};

TEST_P(ResourceListTest, ImageDescribesTheFunction) {
    const Case& c = GetParam();
    plat::pci::FunctionDesc desc;
    desc.bus = 4;
    // The two ranges differ in base and length, and the higher base comes first, so a list that
    // sorted or swapped them would fail the indexed comparison below.
    desc.memory = {{0xF7000000, 0x100000}, {0xF6000000, 0x1000}};
    desc.interrupt = {.present = c.interruptPresent,
                      .vector = 0x51,
                      .level = 9,
                      .latched = c.latched,
                      .shared = c.shared,
                      .messageCapable = c.messageCapable,
                      .messageCount = 3};
    qn::test::PciFunction function(desc);
    plat::pci::ResourceLists lists = plat::pci::BuildResourceLists(function.pdo, c.variant);

    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "translated");
        const std::vector<FullList> parsed = Parse(raw ? lists.raw : lists.translated);
        ASSERT_EQ(parsed.size(), c.fullLists);
        for (const FullList& full : parsed) {
            EXPECT_EQ(full.interfaceType, PCIBus);
            EXPECT_EQ(full.busNumber, 4u);
            EXPECT_EQ(full.version, 1);
            std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> memory, interrupts;
            // Whatever is not memory lands in interrupts, so a descriptor of an unexpected type
            // breaks the count or the type check instead of passing unseen.
            for (const auto& d : full.partials) {
                (d.Type == CmResourceTypeMemory ? memory : interrupts).push_back(d);
            }
            ASSERT_EQ(memory.size(), c.expectMemory ? 2u : 0u);
            for (size_t i = 0; i < memory.size(); ++i) {
                EXPECT_EQ(static_cast<uint64_t>(memory[i].u.Memory.Start.QuadPart),
                          desc.memory[i].base);
                EXPECT_EQ(memory[i].u.Memory.Length, desc.memory[i].length);
                EXPECT_EQ(memory[i].ShareDisposition, CmResourceShareDeviceExclusive);
            }
            ASSERT_EQ(interrupts.size(), c.expectInterrupt ? 1u : 0u);
            if (interrupts.empty())
                continue;
            const CM_PARTIAL_RESOURCE_DESCRIPTOR& irq = interrupts[0];
            EXPECT_EQ(irq.Type, CmResourceTypeInterrupt);
            EXPECT_EQ(irq.ShareDisposition,
                      c.shared ? CmResourceShareShared : CmResourceShareDeviceExclusive);
            // Flags are masked before comparing, so other bits in the field do not affect the
            // result.
            EXPECT_EQ(irq.Flags & CM_RESOURCE_INTERRUPT_LATCHED,
                      c.latched ? CM_RESOURCE_INTERRUPT_LATCHED : 0);
            EXPECT_EQ(irq.Flags & CM_RESOURCE_INTERRUPT_MESSAGE,
                      c.messageCapable ? CM_RESOURCE_INTERRUPT_MESSAGE : 0);
            // The descriptor's payload is a union. A raw message interrupt is read through
            // MessageInterrupt.Raw, which has a message count but no level, while its translated
            // form is read like a line interrupt.
            if (c.messageCapable && raw) {
                EXPECT_EQ(irq.u.MessageInterrupt.Raw.MessageCount, 3);
                EXPECT_EQ(irq.u.MessageInterrupt.Raw.Vector, 0x51u);
                EXPECT_NE(irq.u.MessageInterrupt.Raw.Affinity, 0u);
            } else {
                EXPECT_EQ(irq.u.Interrupt.Vector, 0x51u);
                EXPECT_EQ(irq.u.Interrupt.Level, 9u);
                EXPECT_NE(irq.u.Interrupt.Affinity, 0u);
            }
        }
    }
}

// NoInterrupt and FunctionWithoutInterrupt reach the same expected lists by different routes: the
// first through the variant, the second through the function's own description. The name becomes
// part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Variants, ResourceListTest,
    testing::Values(
        Case{"LineLevelShared", ListVariant::Normal, true, false, false, true, 1, true, true},
        Case{"MessageLatchedExclusive", ListVariant::Normal, true, true, true, false, 1, true,
             true},
        Case{"NoInterrupt", ListVariant::NoInterrupt, true, false, false, true, 1, true, false},
        Case{"NoMemory", ListVariant::NoMemory, true, true, true, true, 1, false, true},
        Case{"TwoFullLists", ListVariant::TwoFullLists, true, false, true, true, 2, true, true},
        Case{"FunctionWithoutInterrupt", ListVariant::Normal, false, false, false, true, 1, true,
             false}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
