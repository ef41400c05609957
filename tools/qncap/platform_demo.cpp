// A demonstration of the platform layer on the real clock: every line reports a measurement or
// a check that was actually made.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/dma.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/registry.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"

namespace qncap {
namespace {

using plat::clock::kMillisecond;

// Counts failed checks across all the demos; RunPlatformDemo turns it into the exit status.
int g_failures = 0;

void Report(bool ok, const std::string& what) {
    std::printf("  [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
    if (!ok)
        ++g_failures;
}

// The DPC writes the counters while the demo may be running, so they are atomic. The timer and DPC
// objects live here too, so this structure must outlast both.
struct TimerDemo {
    std::atomic<int> ticks{0};
    std::atomic<int64_t> last{0};
    KDPC dpc{};
    KTIMER timer{};
};

void OnTick(PKDPC, PVOID context, PVOID, PVOID) {
    auto* d = static_cast<TimerDemo*>(context);
    d->last = plat::clock::Now();
    ++d->ticks;
}

// Runs a periodic timer for a fixed time and compares the number of DPCs with what the period
// predicts.
void DemoTimers() {
    TimerDemo d;
    KeInitializeDpc(&d.dpc, OnTick, &d);
    KeInitializeTimer(&d.timer);
    const int64_t start = plat::clock::Now();
    // A negative due time is relative to now, so the first tick comes after 10 ms; the period that
    // follows is in milliseconds.
    KeSetTimerEx(&d.timer, MakeLargeInteger(-10 * kMillisecond), 10, &d.dpc);
    // Ticks are due at 10, 20 ... 200 ms, which makes 20; the extra 5 ms gives the last one time
    // to arrive.
    plat::clock::SleepFor(205 * kMillisecond);
    // Cancel first, then flush: the other way round, the timer could queue another DPC after the
    // flush, and OnTick would write to `d` after this function had returned.
    KeCancelTimer(&d.timer);
    KeFlushQueuedDpcs();
    const double spanMs = static_cast<double>(d.last - start) / kMillisecond;
    char text[160];
    std::snprintf(text, sizeof text,
                  "periodic 10 ms kernel timer: %d DPCs in 205 ms, last at %.1f ms", d.ticks.load(),
                  spanMs);
    // The range allows for late ticks on a busy machine, and for ticks that merge because their
    // DPC is still queued.
    Report(d.ticks >= 15 && d.ticks <= 21, text);
}

// isrIrql starts at -1, which is no valid IRQL, so a routine that never ran cannot look like one
// that ran at level 0.
struct IsrDemo {
    std::atomic<int> isrCalls{0};
    std::atomic<int> isrIrql{-1};
    std::atomic<int> dpcCalls{0};
    KDPC dpc{};
};

// Records the level it runs at and leaves the rest to the DPC, as an interrupt routine should.
// TRUE claims the interrupt as this device's own. Queuing a DPC that is already queued does
// nothing, so dpcCalls may stay below isrCalls.
BOOLEAN DemoIsr(PKINTERRUPT, PVOID context) {
    auto* d = static_cast<IsrDemo*>(context);
    d->isrIrql = KeGetCurrentIrql();
    ++d->isrCalls;
    KeInsertQueueDpc(&d->dpc, nullptr, nullptr);
    return TRUE;
}

void DemoDpc(PKDPC, PVOID context, PVOID, PVOID) {
    ++static_cast<IsrDemo*>(context)->dpcCalls;
}

// Configuration space as plain memory, with no read-only or side-effect registers. Accesses must
// be at most 4 bytes wide and end within the 4096 bytes.
class FlatConfig final : public plat::pci::ConfigSpace {
  public:
    // `v` starts at zero so that narrow reads come back zero-extended: a 2-byte read at offset 0
    // gives 0x1CD7 on a little-endian host.
    uint32_t Read(uint32_t offset, unsigned width) override {
        uint32_t v = 0;
        std::memcpy(&v, bytes_ + offset, width);
        return v;
    }
    void Write(uint32_t offset, unsigned width, uint32_t value) override {
        std::memcpy(bytes_ + offset, &value, width);
    }
    // The vendor and device ids, low byte first; they match the 1CD7 and 0112 in the instance path
    // below.
    uint8_t bytes_[4096] = {0xD7, 0x1C, 0x12, 0x01};
};

void DemoInterruptAndDma() {
    FlatConfig config;
    plat::pci::FunctionDesc desc;
    desc.bus = 3;
    // The device refers to this local object, so the function is removed before `config` goes out
    // of scope.
    desc.config = &config;
    desc.interrupt.vector = 0x60;
    desc.instancePath = "PCI\\VEN_1CD7&DEV_0112\\demo";
    PDEVICE_OBJECT pdo = plat::pci::AddFunction(desc);

    IsrDemo isr;
    KeInitializeDpc(&isr.dpc, DemoDpc, &isr);
    PKINTERRUPT interrupt = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_LINE_BASED;
    p.LineBased.PhysicalDeviceObject = pdo;
    p.LineBased.InterruptObject = &interrupt;
    p.LineBased.ServiceRoutine = DemoIsr;
    p.LineBased.ServiceContext = &isr;
    const bool connected = NT_SUCCESS(IoConnectInterruptEx(&p));
    // The pause after each raise lets it be serviced before the next, so that five raises can be
    // counted as five calls.
    for (int i = 0; i < 5 && connected; ++i) {
        plat::irq::RaiseLine(0x60);
        plat::clock::SleepFor(2 * kMillisecond);
    }
    KeFlushQueuedDpcs();
    char text[160];
    std::snprintf(text, sizeof text, "line interrupt: 5 raised, %d serviced at IRQL %d, %d DPCs",
                  isr.isrCalls.load(), isr.isrIrql.load(), isr.dpcCalls.load());
    // The interrupt calls must be exactly five, but one DPC is enough because several requests may
    // share a run.
    Report(connected && isr.isrCalls == 5 && isr.isrIrql == DEVICE_LEVEL && isr.dpcCalls >= 1,
           text);
    if (connected)
        IoDisconnectInterrupt(interrupt);

    // A device writes a pattern through the scatter-gather list of a locked 64 KiB buffer.
    DEVICE_DESCRIPTION dd{};
    dd.Version = DEVICE_DESCRIPTION_VERSION2;
    dd.Master = TRUE;
    dd.ScatterGather = TRUE;
    dd.Dma64BitAddresses = TRUE;
    dd.InterfaceType = PCIBus;
    dd.MaximumLength = 0x10000;
    ULONG mapRegisters = 0;
    PDMA_ADAPTER adapter = IoGetDmaAdapter(pdo, &dd, &mapRegisters);
    std::vector<uint8_t> buffer(0x10000);
    PMDL mdl =
        IoAllocateMdl(buffer.data(), static_cast<ULONG>(buffer.size()), FALSE, FALSE, nullptr);
    // The lock asks for write access because the device will write into this memory.
    bool locked =
        mdl != nullptr && NT_SUCCESS(MmProbeAndLockPagesChecked(mdl, KernelMode, IoWriteAccess));
    struct Sg {
        ULONG elements = 0;
        bool written = true;
    } sg;
    if (adapter != nullptr && locked) {
        KIRQL old;
        // GetScatterGatherList has to be called at DISPATCH_LEVEL. The checks below read `sg` and
        // the buffer without waiting, so they rely on the callback having run by then.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        adapter->DmaOperations->GetScatterGatherList(
            adapter, pdo, mdl, MmGetMdlVirtualAddress(mdl), MmGetMdlByteCount(mdl),
            [](PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
                auto* s = static_cast<Sg*>(context);
                s->elements = list->NumberOfElements;
                uint32_t offset = 0;
                for (ULONG e = 0; e < list->NumberOfElements; ++e) {
                    std::vector<uint8_t> chunk(list->Elements[e].Length);
                    // `offset` runs on across the elements, so byte i of the buffer gets i * 7
                    // modulo 256 however it is divided; byte 37 gets 259 - 256 = 3.
                    for (auto& b : chunk)
                        b = static_cast<uint8_t>(offset++ * 7);
                    s->written &= plat::dma::DeviceWrite(
                        static_cast<uint64_t>(list->Elements[e].Address.QuadPart), chunk.data(),
                        chunk.size());
                }
                const uint8_t stray[4] = {1, 2, 3, 4};
                plat::dma::DeviceWrite(0x1000, stray, sizeof stray);  // outside every mapping
            },
            &sg, FALSE);
        KeLowerIrql(old);
    }
    // Recomputes the pattern from the index alone, so chunks swapped, lost or shifted between
    // elements show up as a mismatch.
    bool match = true;
    for (size_t i = 0; i < buffer.size(); ++i)
        match &= buffer[i] == static_cast<uint8_t>(i * 7);
    std::snprintf(text, sizeof text,
                  "DMA: 64 KiB locked buffer in %u scatter-gather elements, device pattern %s",
                  sg.elements, match ? "arrived intact" : "CORRUPTED");
    // 64 KiB in 4 KiB pages is 16 pages, hence at least 16 elements; a buffer that starts inside a
    // page touches 17.
    Report(locked && sg.written && match && sg.elements >= 16, text);
    // Exactly one fault is expected, from the stray write. None would mean it went unnoticed, more
    // that pattern writes faulted too.
    const size_t faults = plat::dma::FaultCount();
    Report(faults == 1, "DMA: a device write outside every mapping was caught and recorded");
    plat::dma::ClearFaults();
    // Released in reverse order: pages are unlocked before their MDL is freed, and the adapter
    // goes before the device it belongs to.
    if (locked)
        MmUnlockPages(mdl);
    if (mdl != nullptr)
        IoFreeMdl(mdl);
    if (adapter != nullptr)
        adapter->DmaOperations->PutDmaAdapter(adapter);
    plat::pci::RemoveFunction(pdo);
}

// Reads a counter from the registry, adds one and writes it back, so the number printed grows from
// run to run as long as the state is kept.
void DemoRegistry() {
    HANDLE key = nullptr;
    NTSTATUS status = plat::registry::CreateKeyPath(
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector", KEY_ALL_ACCESS,
        &key);
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, const_cast<PWSTR>(u"DemoRuns"));
    // Stays 0 when the value does not exist yet, so the first run stores 1.
    ULONG runs = 0;
    UCHAR info[64];
    ULONG length = 0;
    if (NT_SUCCESS(status) && NT_SUCCESS(ZwQueryValueKey(key, &value, KeyValuePartialInformation,
                                                         info, sizeof info, &length))) {
        std::memcpy(&runs, reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info)->Data,
                    sizeof runs);
    }
    ++runs;
    if (NT_SUCCESS(status))
        status = ZwSetValueKey(key, &value, 0, REG_DWORD, &runs, sizeof runs);
    if (key != nullptr)
        ZwClose(key);
    const std::string file =
        plat::registry::StateDirectory() + "/" + plat::registry::kStoreFileName;
    char text[300];
    std::snprintf(text, sizeof text, "registry: DemoRuns = %u saved atomically to %s", runs,
                  file.c_str());
    Report(NT_SUCCESS(status), text);
}

}  // namespace

int RunPlatformDemo(int argc, char** argv) {
    std::string error;
    if (!CommandLine::Parse(argc, argv, {}, {}, &error)) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return kUsageError;
    }
    // The demos measure real sleeps, so the clock is chosen before any of them starts.
    plat::clock::UseRealClock();
    plat::clock::RegisterThread("qncap");
    // A directory named by the environment takes precedence; "state" is opened only when the
    // variable is unset.
    if (std::getenv("QN_STATE_DIR") == nullptr)
        plat::registry::OpenStateDirectory("state");
    std::printf("qncap demo: the platform layer on the real clock\n");
    DemoTimers();
    DemoInterruptAndDma();
    DemoRegistry();
    std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks FAILED");
    return g_failures == 0 ? 0 : 1;
}

}  // namespace qncap
