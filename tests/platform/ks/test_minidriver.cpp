/*
 * A small kernel-streaming capture driver whose hardware is a timer: on a tick it writes a
 * computed pattern into the next queued buffer by bus address. Adding the device builds the
 * descriptors, starting it gets a DMA adapter and publishes the filters, and a pin's state changes
 * start and stop the timer. Callbacks record what happened in one shared log that the tests read.
 * The log also carries two inputs, the mapping size limit and a state change to refuse, so tests
 * set these before the step that reads them.
 */
#include "tests/platform/ks/test_minidriver.h"

#include <cstring>

#include "platform/kernel/access.h"
#include "platform/kernel/dma.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"

namespace qn::test::ks {
namespace {

constexpr ULONG kTag = PoolTag("TMKS");

// Bytes of an uncompressed picture whose rows are rounded up to 32 bits; a negative height,
// meaning a top-down picture, counts by its size. For 640x480 at 16 bits a row is 10240 bits or
// 320 words of four bytes, giving 320 * 480 * 4 = 614400.
ULONG ImageSize(LONG width, LONG height, USHORT bits) {
    const ULONG w = static_cast<ULONG>(width);
    const ULONG h = static_cast<ULONG>(height < 0 ? -height : height);
    return h * (((w * bits) + 31) / 32) * 4;
}

// Describes exactly one picture size at one frame rate: the smallest and largest output sizes
// equal the input size, and both interval limits are the same.
KS_DATARANGE_VIDEO MakeRange(const GUID& subtype, ULONG compression, USHORT bits, LONG width,
                             LONG height) {
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = ImageSize(width, height, bits);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = subtype;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = 1;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.ConfigCaps.InputSize = {width, height};
    r.ConfigCaps.MinOutputSize = {width, height};
    r.ConfigCaps.MaxOutputSize = {width, height};
    r.ConfigCaps.MinFrameInterval = kFrameInterval;
    r.ConfigCaps.MaxFrameInterval = kFrameInterval;
    KS_VIDEOINFOHEADER& v = r.VideoInfoHeader;
    v.AvgTimePerFrame = kFrameInterval;
    v.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = bits;
    v.bmiHeader.biCompression = compression;
    v.bmiHeader.biSizeImage = ImageSize(width, height, bits);
    return r;
}

const GUID kYuy2 = KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2'));

// ---- contexts ----

struct DeviceContext {
    KSDEVICE* device;
    // Freed by hand in FreeFactories, unlike the factory below, which KS frees when the device
    // stops.
    KSFILTERFACTORY* videoFactory;
    KSFILTERFACTORY* noPinsFactory;
    // Held from a successful start to the stop, null in between; each release is followed by
    // clearing it so that it is not put back twice.
    PDMA_ADAPTER adapter;
    // The pin descriptor reaches these ranges through rangeList, and the filter descriptor points
    // at the pin, so this block must stay at one address while factories use it.
    KS_DATARANGE_VIDEO ranges[kRangeCount];
    PKSDATARANGE rangeList[kRangeCount];
    KSPIN_DESCRIPTOR_EX pin;
    KSFILTER_DESCRIPTOR filter;
};

struct FilterContext {
    // Starts at 10 when the filter is opened; SetValue keeps it within 0 to 100.
    ULONG value;
    ULONG adminValue;
};

struct PinContext {
    KSPIN* pin;
    KTIMER timer;
    KDPC dpc;
    // Fetched on the step from stop to acquire and released on the way back to stop; null when the
    // pin has no clock, and frames then carry no time.
    PIKSREFERENCECLOCK clock;
    // Bytes to write per frame; follows a format change on a live pin.
    ULONG imageSize;
    // Counts timer ticks, including those that found no buffer, so a dropped frame leaves a gap in
    // the picture numbers.
    ULONGLONG frame;
    ULONGLONG missed;
    bool running;
    // Set when sleep stopped a running engine, so that waking does not start one that was idle
    // before.
    bool stoppedBySleep;
};

DeviceContext* DeviceOf(KSDEVICE* device) {
    return static_cast<DeviceContext*>(device->Context);
}

// Free routine for the object bags; the tag has to match the one used for the allocations.
void FreeBlock(PVOID block) {
    ExFreePoolWithTag(block, kTag);
}

// ---- the fake engine: writes frames by bus address, as the board would ----

ULONG FillFrame(const KSMAPPING* mappings, ULONG count, ULONG bytes, ULONGLONG frame) {
    MinidriverLog& log = Log();
    std::vector<uint8_t> chunk;
    // Image bytes dealt with so far, and in the end the value for DataUsed; it stays below the
    // image size when the mappings run out first.
    ULONG offset = 0;
    if (count > 0)
        log.firstBusAddress = static_cast<ULONGLONG>(mappings[0].PhysicalAddress.QuadPart);
    for (ULONG i = 0; i < count && offset < bytes; ++i) {
        const KSMAPPING& m = mappings[i];
        // The last piece is cut to what the image still needs, so a larger buffer keeps its tail
        // untouched.
        const ULONG length = m.ByteCount < bytes - offset ? m.ByteCount : bytes - offset;
        // The uncut size is recorded, because tests compare it with the limit given to KS.
        if (m.ByteCount > log.largestMapping)
            log.largestMapping = m.ByteCount;
        // A gap is a piece that does not begin where the previous one ended on the bus, so a
        // buffer in one contiguous run counts none.
        if (i > 0 && m.PhysicalAddress.QuadPart !=
                         mappings[i - 1].PhysicalAddress.QuadPart + mappings[i - 1].ByteCount) {
            ++log.mappingGaps;
        }
        // The offset within the page plus the length tells whether a piece spills over: with
        // 4096-byte pages, 512 bytes at offset 3840 reach 4352 and cross.
        if ((static_cast<ULONGLONG>(m.PhysicalAddress.QuadPart) & (PAGE_SIZE - 1)) + m.ByteCount >
            PAGE_SIZE) {
            log.mappingCrossedPage = true;
        }
        chunk.resize(length);
        // The pattern depends on the position in the image, not in the piece, so the reader can
        // check it without knowing how the buffer was split.
        for (ULONG b = 0; b < length; ++b)
            chunk[b] = PatternByte(frame, offset + b);
        // A refused write shows up in the log alone; the offset moves on regardless, so DataUsed
        // does not reveal it.
        if (!plat::dma::DeviceWrite(static_cast<uint64_t>(m.PhysicalAddress.QuadPart), chunk.data(),
                                    length)) {
            log.Add("dma fault");
        }
        offset += length;
    }
    return offset;
}

// One timer tick, one picture. The number goes up before a buffer is looked for: if ticks 1 and 3
// find buffers and tick 2 does not, the client sees pictures 1 and 3, the second with a drop count
// of 1.
void FrameDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* ctx = static_cast<PinContext*>(context);
    ++ctx->frame;
    PKSSTREAM_POINTER sp =
        KsPinGetLeadingEdgeStreamPointer(ctx->pin, KSSTREAM_POINTER_STATE_LOCKED);
    // No buffer is queued, so there is nothing to unlock and the tick counts as missed.
    if (sp == nullptr) {
        ++ctx->missed;
        ++Log().framesMissed;
        return;
    }
    // The pin asks KS for mappings, so Remaining counts mappings here, not bytes.
    while (sp->OffsetOut.Remaining == 0) {  // a buffer without data: pass it on empty
        if (KsStreamPointerAdvance(sp) != STATUS_SUCCESS) {
            // The queue held nothing but empty buffers. FALSE unlocks without advancing, since the
            // pointer has already been moved as far as it can go.
            KsStreamPointerUnlock(sp, FALSE);
            ++ctx->missed;
            ++Log().framesMissed;
            return;
        }
    }
    const ULONG used =
        FillFrame(sp->OffsetOut.Mappings, sp->OffsetOut.Remaining, ctx->imageSize, ctx->frame);
    KSSTREAM_HEADER* h = sp->StreamHeader;
    h->DataUsed = used;
    // Assigned rather than added, which clears flags left from an earlier trip of a requeued
    // header.
    h->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    if (ctx->clock != nullptr) {
        LONGLONG system = 0;
        // The return value is the stream time used as the stamp; the matching system time is a
        // required output that is not needed here.
        h->PresentationTime.Time = ctx->clock->GetCorrelatedTime(&system);
        h->PresentationTime.Numerator = 1;
        h->PresentationTime.Denominator = 1;
        h->Duration = kFrameInterval;
        h->OptionsFlags |=
            KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    }
    // The frame information lies directly behind the stream header, and a client may queue a
    // header without room for it; writing it regardless would run past the header's memory.
    if (h->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO)) {
        auto* info = reinterpret_cast<KS_FRAME_INFO*>(h + 1);
        info->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
        info->PictureNumber = static_cast<LONGLONG>(ctx->frame);
        info->DropCount = static_cast<LONGLONG>(ctx->missed);
    }
    ++Log().framesFilled;
    // TRUE advances past the frame, which lets KS complete the buffer back to the client.
    KsStreamPointerUnlock(sp, TRUE);
}

// A negative due time is relative, so the first frame comes one interval after the start and not
// at once. The timer period is in whole milliseconds, hence the division of the 100 ns units by
// 10000. A second call while running changes nothing, which keeps the timer's phase.
void StartEngine(PinContext* ctx) {
    if (ctx->running)
        return;
    LARGE_INTEGER due = MakeLargeInteger(-kFrameInterval);
    KeSetTimerEx(&ctx->timer, due, static_cast<LONG>(kFrameInterval / 10000), &ctx->dpc);
    ctx->running = true;
}

void StopEngine(PinContext* ctx) {
    if (!ctx->running)
        return;
    // Cancelling does not recall a tick that is already queued, so the flush waits for it; in the
    // reverse order the timer could queue another one after the flush. Once this returns, FrameDpc
    // no longer touches the context.
    KeCancelTimer(&ctx->timer);
    KeFlushQueuedDpcs();
    ctx->running = false;
}

// ---- pin ----

NTSTATUS PinSetDataFormat(KSPIN* pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    // The size is checked before the video header behind the generic format is read.
    if (format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
        return STATUS_NO_MATCH;
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    const auto* mine = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    const KS_BITMAPINFOHEADER& b = video->VideoInfoHeader.bmiHeader;
    const KS_BITMAPINFOHEADER& r = mine->VideoInfoHeader.bmiHeader;
    // STATUS_NO_MATCH lets KS go on to the pin's next range. A height of -480 matches 480, as the
    // sign gives just the row order.
    if (b.biWidth != r.biWidth || (b.biHeight < 0 ? -b.biHeight : b.biHeight) != r.biHeight ||
        b.biCompression != r.biCompression) {
        return STATUS_NO_MATCH;
    }
    // The client's image size may exceed the computed one but not fall below it, as for 640x480 at
    // 16 bits, where 614399 is refused.
    if (b.biSizeImage < ImageSize(b.biWidth, b.biHeight, b.biBitCount))
        return STATUS_INVALID_PARAMETER;
    // KS also asks about the first format, before PinCreate has set a context; that size is picked
    // up there, and here just changes on an existing pin are stored and logged.
    if (pin->Context != nullptr) {
        static_cast<PinContext*>(pin->Context)->imageSize = b.biSizeImage;
        Log().Add("format change");
    }
    return STATUS_SUCCESS;
}

// The engine is stopped but the pin's streaming state is left alone, so the flag is what tells
// PinWake to carry on.
void PinSleep(KSPIN* pin, DEVICE_POWER_STATE state) {
    auto* ctx = static_cast<PinContext*>(pin->Context);
    Log().Add("pin sleep " + std::to_string(state));
    if (ctx->running) {
        StopEngine(ctx);
        ctx->stoppedBySleep = true;
    }
}

void PinWake(KSPIN* pin, DEVICE_POWER_STATE state) {
    auto* ctx = static_cast<PinContext*>(pin->Context);
    Log().Add("pin wake " + std::to_string(state));
    // The flag is cleared first, so a second wake without a sleep in between does nothing.
    if (ctx->stoppedBySleep) {
        ctx->stoppedBySleep = false;
        StartEngine(ctx);
    }
}

NTSTATUS PinCreate(KSPIN* pin, PIRP) {
    auto* ctx =
        static_cast<PinContext*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PinContext), kTag));
    if (ctx == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // From here on the bag owns the context and frees it with the pin, so the later failure paths
    // simply return; only when the bag refuses it must it be freed by hand.
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, ctx, FreeBlock);
    if (!NT_SUCCESS(status)) {
        FreeBlock(ctx);
        return status;
    }
    ctx->pin = pin;
    const auto* video =
        reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    ctx->imageSize = video->VideoInfoHeader.bmiHeader.biSizeImage;
    KeInitializeTimerEx(&ctx->timer, NotificationTimer);
    KeInitializeDpc(&ctx->dpc, FrameDpc, ctx);
    // The pin's own framing: four buffers of exactly one image.
    status = KsEdit(pin, &pin->Descriptor, kTag);
    if (NT_SUCCESS(status)) {
        // After KsEdit the pin has its own copy of the descriptor, which is what makes writing
        // through the const pointer valid.
        auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor);
        // The copied descriptor still points at the shared kFraming, so the framing needs an edit
        // of its own before it can be changed for this pin.
        status = KsEdit(pin, &descriptor->AllocatorFraming, kTag);
        if (NT_SUCCESS(status)) {
            auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
            framing->FramingItem[0].Frames = 4;
            // Smallest and largest size are the same, so an allocator that follows this framing
            // makes buffers of one image.
            framing->FramingItem[0].PhysicalRange = {ctx->imageSize, ctx->imageSize, 0};
            framing->FramingItem[0].FramingRange.Range = {ctx->imageSize, ctx->imageSize, 0};
        }
    }
    if (!NT_SUCCESS(status))
        return status;
    // Set last, after the steps that can fail; until then PinSetDataFormat finds null and treats
    // the format as the pin's first.
    pin->Context = ctx;
    KsPinRegisterPowerCallbacks(pin, PinSleep, PinWake);
    Log().Add("pin create");
    return STATUS_SUCCESS;
}

NTSTATUS PinClose(KSPIN*, PIRP) {
    Log().Add("pin close");
    return STATUS_SUCCESS;
}

// Relies on KS moving a pin one state at a time: leaving run stops the engine, and the later step
// to stop, reached by another branch, releases the clock.
NTSTATUS PinSetDeviceState(KSPIN* pin, KSSTATE to, KSSTATE from) {
    auto* ctx = static_cast<PinContext*>(pin->Context);
    Log().Add("state " + std::to_string(from) + "->" + std::to_string(to));
    // Lets a test make one transition fail; it is checked before the clock or the engine is
    // touched, so a refused change leaves both as they were.
    if (Log().failStateTo == static_cast<int>(to))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP) {
        // Having no clock is an ordinary case and does not fail the transition.
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &ctx->clock)))
            ctx->clock = nullptr;
    } else if (to == KSSTATE_RUN) {
        StartEngine(ctx);
    } else if (from == KSSTATE_RUN) {
        StopEngine(ctx);
    } else if (to == KSSTATE_STOP && ctx->clock != nullptr) {
        ctx->clock->Release();
        ctx->clock = nullptr;
    }
    return STATUS_SUCCESS;
}

// Frames are delivered from FrameDpc, so processing has nothing to do; STATUS_PENDING tells KS not
// to call straight back for more.
NTSTATUS PinProcess(KSPIN*) {
    return STATUS_PENDING;
}

// Turns one of the pin's ranges into a complete format for a caller. The required size is stored
// before the buffer is looked at, so a first call with size 0 gets STATUS_BUFFER_OVERFLOW and the
// size to allocate, and a second call gets the format.
NTSTATUS Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE mine, ULONG bufferSize,
                   PVOID data, PULONG dataSize) {
    if (caller->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
        caller->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
        return STATUS_NO_MATCH;
    }
    const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(mine);
    const auto* wanted = reinterpret_cast<const KS_DATARANGE_VIDEO*>(caller);
    const LONG width = wanted->VideoInfoHeader.bmiHeader.biWidth;
    // Width 0 means no preference and takes the range at hand; MakeCallerRange builds such a
    // request.
    if (width != 0 && width != range->VideoInfoHeader.bmiHeader.biWidth)
        return STATUS_NO_MATCH;
    *dataSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    if (bufferSize == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (bufferSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
        return STATUS_BUFFER_TOO_SMALL;
    KS_DATAFORMAT_VIDEOINFOHEADER format{};
    format.DataFormat = range->DataRange;
    // The copied size is that of a range, which is a different structure from the format returned
    // here.
    format.DataFormat.FormatSize = sizeof(format);
    format.VideoInfoHeader = range->VideoInfoHeader;
    std::memcpy(data, &format, sizeof(format));
    return STATUS_SUCCESS;
}

const KSPIN_DISPATCH kPinDispatch = {PinCreate, PinClose, PinProcess, PinSetDataFormat,
                                     PinSetDeviceState};

// Framing shared by the descriptors until a pin is created: five frames of 8192 bytes, which
// PinCreate replaces with sizes from the real image.
const KSALLOCATOR_FRAMING_EX kFraming = KsSimpleFramingEx(
    KSMEMORY_TYPE_KERNEL_NONPAGED,
    KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY, 5, 0, 8192,
    8192);

// The second medium is also among those registered for the filter without pins, which gives a
// graph builder a match between the two.
const KSPIN_MEDIUM kPinMediums[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0},
                                    {kTestMediumSet, 7, 0}};

// ---- filter ----

FilterContext* FilterContextOf(PIRP irp) {
    return static_cast<FilterContext*>(KsGetFilterFromIrp(irp)->Context);
}

// Counts the handler call and returns a ULONG value.
NTSTATUS CountCall(PIRP irp) {
    ++Log().handlerCalls;
    Log().lastCaller = KsGetCallerFromIrp(irp);
    return STATUS_SUCCESS;
}

// Common end of the getters: counts the call, copies the value and sets Information, from which
// the client learns how many bytes came back.
NTSTATUS ReturnUlong(PIRP irp, PVOID data, ULONG value) {
    CountCall(irp);
    std::memcpy(data, &value, sizeof(value));
    irp->IoStatus.Information = sizeof(value);
    return STATUS_SUCCESS;
}

NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return ReturnUlong(irp, data, FilterContextOf(irp)->value);
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    CountCall(irp);
    ULONG value;
    std::memcpy(&value, data, sizeof(value));
    // A refused value leaves the old one in place, though the call has been counted already.
    if (value > 100)
        return STATUS_INVALID_PARAMETER;
    FilterContextOf(irp)->value = value;
    return STATUS_SUCCESS;
}

NTSTATUS SetAdminValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    CountCall(irp);
    // Checked after the call is counted, so a test can tell a request refused here from one that
    // did not reach the handler.
    if (KsGetCallerFromIrp(irp) != KSCALLER_ADMINISTRATOR)
        return STATUS_ACCESS_DENIED;
    std::memcpy(&FilterContextOf(irp)->adminValue, data, sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS GetScaled(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    ULONG factor;
    // The factor follows the request header directly; the item table asks for that many extra
    // bytes, so KS turns away shorter requests. With the starting value 10 and a factor of 3 the
    // answer is 30.
    std::memcpy(&factor, request + 1, sizeof(factor));
    return ReturnUlong(irp, data, FilterContextOf(irp)->value * factor);
}

NTSTATUS GetCaller(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return ReturnUlong(irp, data, KsGetCallerFromIrp(irp));
}

NTSTATUS GetNodeId(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return ReturnUlong(irp, data, KsGetNodeIdFromIrp(irp));
}

NTSTATUS SetSignal(PIRP irp, PKSIDENTIFIER, PVOID data) {
    CountCall(irp);
    ULONGLONG handle;
    std::memcpy(&handle, data, sizeof(handle));
    PVOID event = nullptr;
    // UserMode makes the handle resolve with the client's own rights, and the event type rejects
    // handles to other kinds of object. The reference keeps the event alive until it has been set.
    NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), SYNCHRONIZE,
                                                *ExEventObjectType, UserMode, &event, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE);
    ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

// Published description of the value property: 0 to 100 in steps of 5. The upper limit has to
// agree with the check in SetValue.
const KSPROPERTY_STEPPING_LONG kValueSteps[] = {{5, 0, {0, 100}}};
const KSPROPERTY_MEMBERSLIST kValueMembers[] = {
    {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, kValueSteps}};
const KSPROPERTY_VALUES kValueValues = {{KSPROPTYPESETID_General, VT_UI4, 0}, 1, kValueMembers};

// A row holds the id, the get handler, the least request and data sizes, the set handler and the
// published values. A null handler means that direction is not offered.
const KSPROPERTY_ITEM kTestItems[] = {
    {kPropValue, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, &kValueValues},
    {kPropAdminValue, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetAdminValue, nullptr},
    {kPropScaled, GetScaled, sizeof(KSPROPERTY) + sizeof(ULONG), sizeof(ULONG), nullptr, nullptr},
    {kPropCaller, GetCaller, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr},
    {kPropSignal, nullptr, sizeof(KSPROPERTY), sizeof(ULONGLONG), SetSignal, nullptr},
};
const KSPROPERTY_SET kFilterSets[] = {KsPropertySet(kTestPropertySet, kTestItems)};
const KSAUTOMATION_TABLE kFilterTable = KsPropertyTable(kFilterSets);

const KSPROPERTY_ITEM kNodeItems[] = {
    {kNodePropId, GetNodeId, sizeof(KSP_NODE), sizeof(ULONG), nullptr, nullptr}};
const KSPROPERTY_SET kNodeSets[] = {KsPropertySet(kTestNodeSet, kNodeItems)};
const KSAUTOMATION_TABLE kNodeTable = KsPropertyTable(kNodeSets);
// Two nodes share one table, so GetNodeId's answer is what shows which of them a request was sent
// to.
const KSNODE_DESCRIPTOR kNodes[] = {{&kNodeTable, &kTestNodeType, nullptr},
                                    {&kNodeTable, &kTestNodeType, nullptr}};
// Node 0 feeds node 1, and node 1 feeds pin 0 of the filter, the capture pin.
const KSTOPOLOGY_CONNECTION kConnections[] = {{0, 0, 1, 1}, {1, 0, KSFILTER_NODE, 0}};
const GUID kCategories[] = {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO};

NTSTATUS FilterCreate(KSFILTER* filter, PIRP irp) {
    auto* ctx = static_cast<FilterContext*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterContext), kTag));
    if (ctx == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, ctx, FreeBlock);
    if (!NT_SUCCESS(status)) {
        FreeBlock(ctx);
        return status;
    }
    // A known starting value, so a test can read the property before setting it.
    ctx->value = 10;
    filter->Context = ctx;
    Log().lastCaller = KsGetCallerFromIrp(irp);
    Log().Add("filter create");
    return STATUS_SUCCESS;
}

NTSTATUS FilterClose(KSFILTER*, PIRP) {
    Log().Add("filter close");
    return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, FilterClose};

// A filter without kernel-streaming pins, published only for its mediums.
const GUID kNoPinsCategories[] = {KSCATEGORY_CROSSBAR};
// No pins and one category; DeviceStart registers its mediums separately.
const KSFILTER_DESCRIPTOR kNoPinsFilter = {nullptr,
                                           nullptr,
                                           KSFILTER_DESCRIPTOR_VERSION,
                                           0,
                                           &KSNAME_Filter,
                                           0,
                                           sizeof(KSPIN_DESCRIPTOR_EX),
                                           nullptr,
                                           1,
                                           kNoPinsCategories,
                                           0,
                                           sizeof(KSNODE_DESCRIPTOR),
                                           nullptr,
                                           0,
                                           nullptr,
                                           nullptr};

// Fills the descriptors for one device. They point into the context instead of at constants, so
// that RewriteFirstRangeWidth can alter a range afterwards.
void BuildDescriptors(DeviceContext* ctx) {
    ctx->ranges[0] = MakeRange(kYuy2, KsFourcc('Y', 'U', 'Y', '2'), 16, 640, 480);
    ctx->ranges[1] = MakeRange(kYuy2, KsFourcc('Y', 'U', 'Y', '2'), 16, 320, 240);
    ctx->ranges[2] = MakeRange(MEDIASUBTYPE_RGB32, KS_BI_RGB, 32, 640, 480);
    for (ULONG i = 0; i < kRangeCount; ++i)
        ctx->rangeList[i] = &ctx->ranges[i].DataRange;
    KSPIN_DESCRIPTOR_EX& p = ctx->pin;
    p.Dispatch = &kPinDispatch;
    p.PinDescriptor.MediumsCount = 2;
    p.PinDescriptor.Mediums = kPinMediums;
    p.PinDescriptor.DataRangesCount = kRangeCount;
    p.PinDescriptor.DataRanges = ctx->rangeList;
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
    // The mappings flag makes KS present buffers as lists of bus addresses, which FillFrame needs;
    // the other two keep buffer arrivals from starting processing, as the timer sets the pace.
    p.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_GENERATE_MAPPINGS |
              KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // One capture pin at a time, so a test has to close it before creating another.
    p.InstancesPossible = 1;
    p.InstancesNecessary = 0;
    p.AllocatorFraming = &kFraming;
    p.IntersectHandler = Intersect;
    KSFILTER_DESCRIPTOR& f = ctx->filter;
    f.Dispatch = &kFilterDispatch;
    f.AutomationTable = &kFilterTable;
    f.Version = KSFILTER_DESCRIPTOR_VERSION;
    f.ReferenceGuid = &KSNAME_Filter;
    f.PinDescriptorsCount = 1;
    f.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    f.PinDescriptors = &ctx->pin;
    f.CategoriesCount = 2;
    f.Categories = kCategories;
    f.NodeDescriptorsCount = 2;
    f.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    f.NodeDescriptors = kNodes;
    f.ConnectionsCount = 2;
    f.Connections = kConnections;
}

// ---- device ----

// A configuration read sent to the top of the device's stack, as drivers reach PCI space.
NTSTATUS ReadConfig(PDEVICE_OBJECT pdo, ULONG offset, void* buffer, ULONG length) {
    // Event and status block live on this stack, so the function must not return while the request
    // is still pending.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &event, &iosb);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A PnP request starts out as not supported, so that this status comes back if no driver in
    // the stack handles it.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_READ_CONFIG;
    stack->Parameters.ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
    stack->Parameters.ReadWriteConfig.Buffer = buffer;
    stack->Parameters.ReadWriteConfig.Offset = offset;
    stack->Parameters.ReadWriteConfig.Length = length;
    NTSTATUS status = IoCallDriver(top, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        // For a pending request the final status arrives in the status block, not in the value
        // IoCallDriver returned.
        status = iosb.Status;
    }
    // Balances the reference taken with the top device; the early return above drops it as well.
    ObDereferenceObject(top);
    return status;
}

// Names the video interface, as drivers do once their factories exist.
NTSTATUS WriteFriendlyName(KSDEVICE* device) {
    PWSTR list = nullptr;
    NTSTATUS status =
        IoGetDeviceInterfaces(&KSCATEGORY_CAPTURE, device->PhysicalDeviceObject, 0, &list);
    if (!NT_SUCCESS(status))
        return status;
    // Remains the result if no link ends in the wanted name, and DeviceStart then fails.
    status = STATUS_NOT_FOUND;
    // The list is a row of terminated strings with an empty one at the end, so a step is the
    // length plus the terminator.
    for (PWSTR link = list; *link != 0; link += std::char_traits<char16_t>::length(link) + 1) {
        const std::u16string_view text(link);
        // The six characters include the backslash, so a longer name that merely ends in the same
        // word does not match.
        if (text.size() < 6 || text.substr(text.size() - 6) != u"\\Video")
            continue;
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, link);
        HANDLE key = nullptr;
        status = IoOpenDeviceInterfaceRegistryKey(&name, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
        if (NT_SUCCESS(status)) {
            UNICODE_STRING value;
            RtlInitUnicodeString(&value, u"FriendlyName");
            status = ZwSetValueKey(key, &value, 0, REG_SZ, const_cast<char16_t*>(kFriendlyName),
                                   sizeof(kFriendlyName));
            ZwClose(key);
        }
        break;
    }
    ExFreePool(list);
    return status;
}

NTSTATUS DeviceAdd(KSDEVICE* device) {
    auto* ctx = static_cast<DeviceContext*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DeviceContext), kTag));
    if (ctx == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    ctx->device = device;
    BuildDescriptors(ctx);
    // The device mutex must be held while the device's object bag is changed.
    KsAcquireDevice(device);
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, ctx, FreeBlock);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status)) {
        FreeBlock(ctx);
        return status;
    }
    device->Context = ctx;
    Log().Add("add");
    return STATUS_SUCCESS;
}

// Serves both a stop and a failed start, so either factory may be missing. Clearing the pointers
// makes a second call harmless.
void FreeFactories(DeviceContext* ctx) {
    auto header =
        *static_cast<KSDEVICE_HEADER*>(ctx->device->FunctionalDeviceObject->DeviceExtension);
    if (ctx->videoFactory != nullptr)
        KsFreeObjectCreateItemsByContext(header, ctx->videoFactory);
    ctx->videoFactory = nullptr;
    ctx->noPinsFactory = nullptr;  // freed on stop by its flag
}

NTSTATUS DeviceStart(KSDEVICE* device, PIRP, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    DeviceContext* ctx = DeviceOf(device);
    Log().Add(std::string("start") + (device->Started ? " again" : ""));
    // A repeated start of a running device keeps the adapter and factories it has; creating them
    // again would leave two sets.
    if (device->Started)
        return STATUS_SUCCESS;
    if (translated == nullptr || raw == nullptr)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // Just two bytes are read, so the upper half must already be zero. A failed read does not stop
    // the start; the log then keeps its earlier value.
    ULONG vendor = 0;
    if (NT_SUCCESS(ReadConfig(device->PhysicalDeviceObject, 0, &vendor, 2)))
        Log().configVendorId = vendor;

    DEVICE_DESCRIPTION description{};
    description.Version = DEVICE_DESCRIPTION_VERSION2;
    description.Master = TRUE;
    description.ScatterGather = TRUE;
    description.Dma32BitAddresses = TRUE;
    description.Dma64BitAddresses = TRUE;
    description.InterfaceType = PCIBus;
    description.MaximumLength = 0x10000000;
    ULONG mapRegisters = 0;
    ctx->adapter = IoGetDmaAdapter(device->PhysicalDeviceObject, &description, &mapRegisters);
    if (ctx->adapter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The limit is read from the log at this point, so changing it later has no effect until the
    // device is stopped and started again.
    KsDeviceRegisterAdapterObject(device, ctx->adapter, Log().maxMappingBytes, sizeof(KSMAPPING));

    KsAcquireDevice(device);
    NTSTATUS status =
        KsCreateFilterFactory(device->FunctionalDeviceObject, &ctx->filter, kVideoReference,
                              nullptr, 0, nullptr, nullptr, &ctx->videoFactory);
    if (NT_SUCCESS(status))
        status = KsFilterFactoryUpdateCacheData(ctx->videoFactory, nullptr);
    if (NT_SUCCESS(status)) {
        // The flag hands the freeing of this factory to KS when the device stops.
        status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kNoPinsFilter,
                                       kNoPinsReference, nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr,
                                       nullptr, &ctx->noPinsFactory);
    }
    if (NT_SUCCESS(status)) {
        const BOOLEAN directions[] = {FALSE, TRUE};
        const KSPIN_MEDIUM mediums[] = {{kTestMediumSet, 7, 0}, {kTestMediumSet, 8, 0}};
        status = KsRegisterFilterWithNoKSPins(device->PhysicalDeviceObject, &KSCATEGORY_CROSSBAR, 2,
                                              directions, mediums, nullptr);
    }
    // Released before the friendly name is written, which needs no device mutex.
    KsReleaseDevice(device);
    if (NT_SUCCESS(status))
        status = WriteFriendlyName(device);
    // Undoes the steps that succeeded, in reverse order, and clears the adapter so that a later
    // DeviceStop does not put it back again.
    if (!NT_SUCCESS(status)) {
        FreeFactories(ctx);
        ctx->adapter->DmaOperations->PutDmaAdapter(ctx->adapter);
        ctx->adapter = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

void DeviceStop(KSDEVICE* device, PIRP) {
    DeviceContext* ctx = DeviceOf(device);
    Log().Add("stop");
    FreeFactories(ctx);
    // The adapter is null if the last start failed or the device has been stopped already.
    if (ctx->adapter != nullptr)
        ctx->adapter->DmaOperations->PutDmaAdapter(ctx->adapter);
    ctx->adapter = nullptr;
}

// Records the change and nothing more; a running pin is halted and resumed by its own PinSleep and
// PinWake.
void DeviceSetPower(KSDEVICE*, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    Log().Add("power " + std::to_string(from) + "->" + std::to_string(to));
}

// The entries go by position, so the null ones have to stay to keep DeviceStop and DeviceSetPower
// in their slots.
const KSDEVICE_DISPATCH kDeviceDispatch = {DeviceAdd,  DeviceStart, nullptr,       nullptr, nullptr,
                                           DeviceStop, nullptr,     nullptr,       nullptr, nullptr,
                                           nullptr,    nullptr,     DeviceSetPower};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 0, nullptr};

}  // namespace

// Built from MakeRange, so a format made with the values of a driver range passes
// PinSetDataFormat. The size field is replaced because range and format are different structures.
KS_DATAFORMAT_VIDEOINFOHEADER MakeVideoFormat(const GUID& subtype, ULONG compression, USHORT bits,
                                              LONG width, LONG height) {
    const KS_DATARANGE_VIDEO range = MakeRange(subtype, compression, bits, width, height);
    KS_DATAFORMAT_VIDEOINFOHEADER f{};
    f.DataFormat = range.DataRange;
    f.DataFormat.FormatSize = sizeof(f);
    f.VideoInfoHeader = range.VideoInfoHeader;
    return f;
}

// Leaves the video header zero, so its width of 0 makes Intersect accept a range of any width.
KS_DATARANGE_VIDEO MakeCallerRange(const GUID& subtype) {
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(r);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = subtype;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    return r;
}

// Restores the two inputs along with the results, so a limit or a refusal set by one test does not
// reach the next. No state has the value -1, so nothing is refused by default.
void MinidriverLog::Reset() {
    std::lock_guard l(lock);
    events.clear();
    handlerCalls = 0;
    lastCaller = 0xFFFFFFFF;
    configVendorId = 0;
    framesFilled = 0;
    framesMissed = 0;
    largestMapping = 0;
    mappingCrossedPage = false;
    mappingGaps = 0;
    firstBusAddress = 0;
    maxMappingBytes = 0x10000;
    failStateTo = -1;
}

void MinidriverLog::Add(std::string event) {
    std::lock_guard l(lock);
    events.push_back(std::move(event));
}

// Returns a copy made under the lock, so the caller can walk it while callbacks go on adding
// events.
std::vector<std::string> MinidriverLog::Events() {
    std::lock_guard l(lock);
    return events;
}

std::vector<std::string> MinidriverLog::EventsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test; an empty prefix selects every event.
        if (e.rfind(prefix, 0) == 0)
            out.push_back(e);
    }
    return out;
}

// Created on first use and deliberately not destroyed, so late callbacks can still write to it
// while the process shuts down.
MinidriverLog& Log() {
    static auto* log = new MinidriverLog;
    return *log;
}

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return KsInitializeDriver(driverObject, registryPath, &kDeviceDescriptor);
}

// Changes the range in place under the device mutex. The descriptors point at this array, so
// Intersect and PinSetDataFormat compare with the new width; the image size and the capability
// sizes keep their old values.
void RewriteFirstRangeWidth(KSDEVICE* device, LONG width) {
    DeviceContext* ctx = DeviceOf(device);
    KsAcquireDevice(device);
    ctx->ranges[0].VideoInfoHeader.bmiHeader.biWidth = width;
    KsReleaseDevice(device);
}

}  // namespace qn::test::ks
