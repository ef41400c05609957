#include "driver/control/device_control_handler.h"

#include <cstring>

#include "driver/board/blocks/ancillary_fifo.h"
#include "driver/board/housekeeping/pcie_link.h"
#include "driver/board/registers/register_blocks.h"
#include "driver/control/setting_limits.h"
#include "driver/control/wire_agreement.h"
#include "driver/core/service/service_commands.h"
#include "platform/kernel/interlocked.h"
#include "shared/control/device_records.h"
#include "shared/control/property_parameters.h"

namespace {

using control::kAccessGet;

RegisterBlock GlobalBlock(ControlHost& host) {
    return host.RegisterWindowBytes() != 0 ? RegisterBlock(&host.RegisterWindow(), 0)
                                           : RegisterBlock();
}

RegisterBlock TimeBaseBlock(ControlHost& host) {
    return host.RegisterWindowBytes() != 0
               ? RegisterBlock(&host.RegisterWindow(), BlockBase::kTimeBase)
               : RegisterBlock();
}

template <typename T>
ULONG64 ValueOf(const ControlRequest& request) {
    T value{};
    request.Payload(&value);
    return value;
}

// A setting a client stores directly: refused when the registry would not hold it.
template <typename Field>
NTSTATUS StoreSetting(ControlHost& host, ULONG offset, Field SettingsValues::*field, Field value) {
    SettingsValues candidate = host.Settings().Values();
    candidate.*field = value;
    if (!SettingsKeepLimits(candidate, offset, sizeof(Field)))
        return STATUS_INVALID_PARAMETER;
    host.Settings().Update([&](SettingsValues& v) { v.*field = value; });
    return STATUS_SUCCESS;
}
#define QN_STORE(host, field, value) \
    StoreSetting(host, offsetof(SettingsValues, field), &SettingsValues::field, value)

NTSTATUS Post(ControlHost& host, ULONG code, PVOID argument = nullptr, ULONG64 length = 0,
              ULONG64 value = 0) {
    return host.CommandMailbox().PostCommand(code, argument, length, value);
}

// ---- board information ----

void CopyName(char (&to)[control::kDeviceInfoNameBytes], const char* from) {
    size_t n = 0;
    while (n + 1 < sizeof(to) && from[n] != 0) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

NTSTATUS DeviceInfo(ControlHost& host, ULONG channel, ControlRequest& request) {
    const BoardInfo& board = host.ControlledBoard();
    const RegisterBlock global = GlobalBlock(host);
    const ULONG revision = global.Read(GlobalRegister::kRevision);
    const ULONG boardId = global.Read(GlobalRegister::kBoardId);
    control::DeviceInfo info{};
    info.productId = static_cast<uint16_t>(boardId & 0xFFFF);
    info.hardwareRevision = static_cast<uint8_t>(((revision >> 16) & 0xFF) + 64);
    info.boardInfoByte = static_cast<uint8_t>((boardId >> 16) & 0xFF);
    info.firmwareVersion = global.Read(GlobalRegister::kFirmwareVersion);
    info.driverVersion = control::kDriverVersion;
    CopyName(info.familyName, "Lumenvector");
    CopyName(info.productName, board.modelName);
    // The name of a firmware header valid for this board, else "Factory Default".
    host.ReadFirmwareName(info.firmwareName);
    // A serial number that cannot be read stays empty.
    host.ReadSerialNumber(info.serialNumber);
    info.boardIndex = board.boardIndex;
    // The channel on the board: the function's first channel plus the filter's slot on it.
    info.channelIndex = static_cast<uint8_t>(board.channelIndex + channel);
    return request.Reply(info);
}

NTSTATUS PcieInfo(ControlHost& host, ControlRequest& request) {
    if (request.dataBytes < sizeof(control::PcieInfo))
        return STATUS_BUFFER_TOO_SMALL;
    const PcieLinkInfo link = ReadPcieLink(host.RegisterWindow());
    control::PcieInfo info{};
    info.busNumber = link.bus;
    info.deviceNumber = link.device;
    info.linkGeneration = link.linkGeneration;
    info.linkWidth = link.linkWidth;
    info.boardIndex = host.ControlledBoard().boardIndex;
    info.maxPayloadBytes = static_cast<uint16_t>(link.maxPayloadBytes);
    info.maxReadRequestBytes = static_cast<uint16_t>(link.maxReadRequestBytes);
    info.totalMemoryBytes = GlobalBlock(host).Read(GlobalRegister::kMemorySize);
    const ULONG64 free = host.FreeBoardMemoryBytes();
    info.freeMemoryBytes = free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
    return request.Reply(info);
}

NTSTATUS DimensionLimits(ControlHost& host, ControlRequest& request) {
    const BoardInfo& board = host.ControlledBoard();
    const auto u16 = [](LONG v) {
        return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    };
    const control::DimensionLimits limits{0, u16(board.maxInputWidth), u16(board.maxInputHeight),
                                          u16(board.maxOutputWidth), u16(board.maxOutputHeight)};
    return request.Reply(limits);
}

NTSTATUS InstanceId(ControlHost& host, ControlRequest& request) {
    const WCHAR* path = host.InstancePath();
    ULONG characters = 0;
    while (characters < 0x7FFF && path[characters] != 0)
        ++characters;
    return request.ReplyBytes(path, (characters + 1) * sizeof(WCHAR));
}

NTSTATUS DeviceClock(ControlHost& host, ControlRequest& request) {
    const RegisterBlock timeBase = TimeBaseBlock(host);
    if (request.get) {
        const ULONG64 now = timeBase.Present() ? HardwareClockQueue::ReadCounter(timeBase) : ~0ull;
        return request.Reply(now);
    }
    if (!timeBase.Present())
        return STATUS_DEVICE_NOT_READY;
    HardwareClockQueue::WriteCounter(timeBase, ValueOf<ULONG64>(request));
    return STATUS_SUCCESS;
}

NTSTATUS ClockAlarm(ControlHost& host, ControlRequest& request) {
    const RegisterBlock timeBase = TimeBaseBlock(host);
    if (!timeBase.Present())
        return STATUS_DEVICE_NOT_READY;
    HardwareClockQueue::WriteCompare(timeBase, ValueOf<ULONG64>(request));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterAccessItem(ControlHost& host, ControlRequest& request) {
    control::U32Parameter offset{};
    if (!request.Parameter(&offset))
        return STATUS_INVALID_PARAMETER;
    const ULONG64 end = ULONG64{offset.value} + 4;
    if (offset.value % 4 != 0 || end > host.RegisterWindowBytes())
        return STATUS_INVALID_PARAMETER;
    if (request.get)
        return request.Reply(host.RegisterWindow().ReadRegister(offset.value));
    host.RegisterWindow().WriteRegister(offset.value, static_cast<ULONG>(ValueOf<ULONG>(request)));
    return STATUS_SUCCESS;
}

NTSTATUS EepromRead(ControlHost& host, ControlRequest& request) {
    control::EepromReadParameters at{};
    if (!request.Parameter(&at))
        return STATUS_INVALID_PARAMETER;
    if (ULONG{at.offset} + request.dataBytes > kIdentityEepromBytes)
        return STATUS_INVALID_PARAMETER;
    const NTSTATUS status =
        host.ReadIdentityEeprom(at.offset, static_cast<UCHAR*>(request.data), request.dataBytes);
    if (!NT_SUCCESS(status))
        return status;
    request.returned = request.dataBytes;
    return STATUS_SUCCESS;
}

NTSTATUS I2cAccessItem(ControlHost& host, ControlRequest& request) {
    control::I2cAccessParameters at{};
    if (!request.Parameter(&at) || at.bus >= kI2cSegments)
        return STATUS_INVALID_PARAMETER;
    I2cAccess* i2c = host.BoardI2c();
    if (i2c == nullptr)
        return STATUS_NOT_SUPPORTED;
    const ULONG room = 256 - ULONG{at.firstRegister};
    const ULONG n = request.dataBytes < room ? request.dataBytes : room;
    auto* bytes = static_cast<UCHAR*>(request.data);
    const bool done = request.get ? i2c->ReadBytes(at.bus, at.device, at.firstRegister, bytes, n)
                                  : i2c->WriteBytes(at.bus, at.device, at.firstRegister, bytes, n);
    if (!done)
        return STATUS_IO_DEVICE_ERROR;
    request.returned = request.get ? n : 0;
    return STATUS_SUCCESS;
}

// ---- flash ----

NTSTATUS FlashInfo(ControlHost& host, ControlRequest& request) {
    FlashGeometry geometry;
    const NTSTATUS status = host.GetFlashInfo(&geometry);
    if (!NT_SUCCESS(status))
        return status;
    // A flash of no more than its information region holds no firmware image.
    if (geometry.flashSize <= kFlashInformationBytes ||
        geometry.usableSize <= kFlashInformationBytes) {
        return STATUS_INTERNAL_ERROR;
    }
    const control::FlashInfo info{geometry.usableSize, geometry.sectorSize, geometry.pageSize,
                                  geometry.usableSize - kFlashInformationBytes};
    return request.Reply(info);
}

NTSTATUS FlashErase(ControlHost& host, ControlRequest& request) {
    control::FlashRange range{};
    if (!request.Payload(&range))
        return STATUS_INVALID_PARAMETER;
    return host.EraseFlash(range.offset, range.length);
}

NTSTATUS FlashData(ControlHost& host, ControlRequest& request) {
    control::U32Parameter offset{};
    if (!request.Parameter(&offset) || request.data == nullptr)
        return STATUS_INVALID_PARAMETER;
    ULONG done = 0;
    auto* bytes = static_cast<UCHAR*>(request.data);
    const NTSTATUS status = request.get
                                ? host.ReadFlash(offset.value, bytes, request.dataBytes, &done)
                                : host.ProgramFlash(offset.value, bytes, request.dataBytes, &done);
    if (NT_SUCCESS(status) && request.get)
        request.returned = done;
    return status;
}

// ---- frame ring ----

NTSTATUS FrameRingStatus(ControlHost& host, ULONG channel, ControlRequest& request) {
    CaptureChannel* engine = host.CaptureEngine(channel);
    if (engine == nullptr)
        return STATUS_DEVICE_NOT_READY;
    const RingStatus ring = engine->ReadRingStatus();
    control::FrameRingStatus status{};
    status.completeFrames = ring.completeFrames;
    status.selectorMinus2Slot = static_cast<uint16_t>(ring.newestComplete);
    status.selectorMinus1Slot = static_cast<uint16_t>(ring.writingIndex);
    status.ringSlots = static_cast<int32_t>(ring.ringFrames);
    status.writingState = ring.writingState;
    return request.Reply(status);
}

uint16_t Clip16(ULONG64 value) {
    return static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
}

NTSTATUS FrameSlotInfo(ControlHost& host, ULONG channel, ControlRequest& request) {
    control::U32Parameter slot{};
    if (!request.Parameter(&slot))
        return STATUS_INVALID_PARAMETER;
    CaptureChannel* engine = host.CaptureEngine(channel);
    if (engine == nullptr)
        return STATUS_DEVICE_NOT_READY;
    RingFrame frame;
    // A slot outside the ring is refused (and nothing written).
    const NTSTATUS status = engine->ReadRingFrame(slot.value, &frame);
    if (!NT_SUCCESS(status))
        return status;
    control::FrameSlotInfo info{};
    info.state = frame.state;
    info.flags = static_cast<uint8_t>((frame.geometry.interlaced ? control::kSlotInterlaced : 0) |
                                      (frame.geometry.segmented ? control::kSlotSegmented : 0) |
                                      (frame.timeCodePresent ? control::kSlotTimeCode : 0) |
                                      (frame.metadataPresent ? control::kSlotMetadata : 0));
    info.width = Clip16(frame.geometry.width);
    info.height = Clip16(frame.geometry.height);
    info.totalLines = Clip16(frame.totalLines);
    info.aspectX = Clip16(frame.geometry.aspectX < 0 ? 0 : frame.geometry.aspectX);
    info.aspectY = Clip16(frame.geometry.aspectY < 0 ? 0 : frame.geometry.aspectY);
    for (ULONG f = 0; f < 2; ++f) {
        info.fieldLines[f] = Clip16(frame.fieldLines[f]);
        info.startTime[f] = frame.startTime[f];
        info.endTime[f] = frame.endTime[f];
    }
    info.sequence = frame.sequence;
    std::memcpy(info.timeCode, frame.timeCode, sizeof info.timeCode);
    std::memcpy(info.metadata, frame.metadata, sizeof info.metadata);
    return request.Reply(info);
}

// ---- auxiliary message block (the auxiliary ancillary-data FIFO) ----

AncillaryFifo AuxFifo(ControlHost& host) {
    return host.RegisterWindowBytes() != 0
               ? AncillaryFifo(&host.RegisterWindow(), BlockBase::kAuxiliaryAncillaryFifo)
               : AncillaryFifo();
}

NTSTATUS AuxCommand(ControlHost& host, ControlRequest& request) {
    control::AuxCommand command{};
    if (!request.Payload(&command) || command.registerIndex >= kAncillaryFilterCount)
        return STATUS_INVALID_PARAMETER;
    if (host.RegisterWindowBytes() == 0)
        return STATUS_DEVICE_NOT_READY;
    return AuxFifo(host).SetFilter(command.registerIndex,
                                   AncillaryFilterWord(command.lowByte, command.highByte,
                                                       command.flagB != 0, command.flagA != 0));
}

// One reader of an auxiliary FIFO at a time: a message is read through one data window, word by
// word, and two readers would each take half of it. Rare administrator work, so one mutex serves
// every device.
KMUTEX g_auxMutex;
volatile LONG g_auxMutexState = 0;  // 0 untouched, 1 being initialised, 2 ready

PKMUTEX AuxMutex() {
    if (InterlockedCompareExchange(&g_auxMutexState, 1, 0) == 0) {
        KeInitializeMutex(&g_auxMutex, 0);
        InterlockedExchange(&g_auxMutexState, 2);
    }
    while (QnAtomicLoad(&g_auxMutexState) != 2) {
    }
    return &g_auxMutex;
}

NTSTATUS AuxMessage(ControlHost& host, ControlRequest& request) {
    if (request.dataBytes < sizeof(AncillaryEntry) || request.data == nullptr)
        return STATUS_BUFFER_TOO_SMALL;
    if (host.RegisterWindowBytes() == 0)
        return STATUS_DEVICE_NOT_READY;
    // The caller's bytes beyond the entry read stay as they were: an empty FIFO clears only the
    // header's first three bytes.
    AncillaryEntry entry;
    std::memcpy(&entry, request.data, sizeof entry);
    {
        KMutexGuard lock(*AuxMutex());
        AuxFifo(host).ReadRecord(entry);
    }
    std::memcpy(request.data, &entry, sizeof entry);
    request.returned = sizeof(control::AuxMessage);
    return STATUS_SUCCESS;
}

// The 16-bit serial bus: the address is the chip mask, the sub-address the register's address
// word (bit 15 is the bus's read flag, so an address word has 15 bits).
NTSTATUS AuxRegister(ControlHost& host, ControlRequest& request) {
    control::AuxRegisterParameters at{};
    if (!request.Parameter(&at) || at.address == 0 || at.subAddress >= 0x8000)
        return STATUS_INVALID_PARAMETER;
    SerialBus16* bus = host.BoardSerialBus();
    if (bus == nullptr)
        return STATUS_NOT_SUPPORTED;
    if (request.get)
        return request.Reply(bus->Read16(at.address, at.subAddress));
    USHORT value = 0;
    if (!request.Payload(&value))
        return STATUS_INVALID_PARAMETER;
    bus->Write16(at.address, at.subAddress, value);
    return STATUS_SUCCESS;
}

// ---- inputs and status ----

NTSTATUS InputList(InputObject* input, bool video, ControlRequest& request) {
    ULONG count = 0;
    const InputSourceCode* codes = input == nullptr ? nullptr
                                   : video          ? input->GetVideoInputs(&count)
                                                    : input->GetAudioInputs(&count);
    if (codes == nullptr)
        count = 0;
    if (request.Id() == KSPROPERTY_CAPTURE_VIDEO_INPUT_COUNT ||
        request.Id() == KSPROPERTY_CAPTURE_AUDIO_INPUT_COUNT) {
        return request.Reply(count);
    }
    if (ULONG64{count} * sizeof(ULONG) > request.dataBytes)
        return STATUS_BUFFER_TOO_SMALL;
    return request.ReplyBytes(codes, count * sizeof(ULONG));
}

NTSTATUS ReadSelection(ControlHost& host, ULONG code, ControlRequest& request) {
    ULONG value = 0;
    const NTSTATUS status = Post(host, code, &value, sizeof value);
    return NT_SUCCESS(status) ? request.Reply(value) : status;
}

NTSTATUS SelectInput(ControlHost& host, bool video, ControlRequest& request) {
    ULONG code = 0;
    request.Payload(&code);
    NTSTATUS status =
        video ? QN_STORE(host, videoInputSource, code) : QN_STORE(host, audioInputSource, code);
    if (!NT_SUCCESS(status))
        return status;
    return Post(host, video ? kCommandSelectVideoInput : kCommandSelectAudioInput, nullptr, 0,
                code);
}

NTSTATUS Edid(ControlHost& host, ControlRequest& request) {
    if (request.get) {
        const SettingsValues v = host.Settings().Values();
        const ULONG length = v.edidLength > kEdidCapacity ? kEdidCapacity : v.edidLength;
        return request.ReplyBytes(v.edid, length);
    }
    const ULONG length = request.dataBytes > kEdidCapacity ? kEdidCapacity : request.dataBytes;
    return Post(host, kCommandSetEdid, length != 0 ? request.data : nullptr, length);
}

template <typename Record>
NTSTATUS Status(InputObject* input, void (InputObject::*read)(Record*), ULONG bytes,
                ControlRequest& request) {
    Record record{};
    if (input != nullptr)
        (input->*read)(&record);
    return request.ReplyBytes(&record, bytes);
}

NTSTATUS InfoFrame(InputObject* input, ControlRequest& request) {
    control::U32Parameter slot{};
    if (!request.Parameter(&slot) || slot.value >= StatusNotify::kInfoFrameSlots)
        return STATUS_INVALID_PARAMETER;
    UCHAR packet[kInfoFrameBytes] = {};
    if (input == nullptr || !input->GetInfoFrame(slot.value, packet))
        return STATUS_NO_SUCH_DEVICE;
    return request.ReplyBytes(packet, sizeof packet);
}

NTSTATUS InputAspect(ControlHost& host, ControlRequest& request) {
    if (request.get) {
        const SettingsValues v = host.Settings().Values();
        const LONG aspect[2] = {static_cast<LONG>(v.videoInputAspectX),
                                static_cast<LONG>(v.videoInputAspectY)};
        return request.ReplyBytes(aspect, sizeof aspect);
    }
    LONG aspect[2] = {};
    request.Payload(&aspect);
    SettingsValues candidate = host.Settings().Values();
    candidate.videoInputAspectX = static_cast<ULONG>(aspect[0]);
    candidate.videoInputAspectY = static_cast<ULONG>(aspect[1]);
    if (aspect[0] < 0 || aspect[1] < 0 ||
        !SettingsKeepLimits(candidate, offsetof(SettingsValues, videoInputAspectX),
                            offsetof(SettingsValues, videoInputAspectY) + sizeof(ULONG) -
                                offsetof(SettingsValues, videoInputAspectX))) {
        return STATUS_INVALID_PARAMETER;
    }
    host.Settings().Update([&](SettingsValues& v) {
        v.videoInputAspectX = candidate.videoInputAspectX;
        v.videoInputAspectY = candidate.videoInputAspectY;
    });
    return STATUS_SUCCESS;
}

// ---- analog timing ----

NTSTATUS SamplingPhase(ControlHost& host, ControlRequest& request) {
    if (request.get) {
        const ULONG phase =
            host.Settings().Inspect([](const SettingsValues& v) { return v.samplingPhase; });
        return request.Reply(static_cast<UCHAR>(phase));
    }
    UCHAR phase = 0;
    request.Payload(&phase);
    if (phase > 63 && phase != 255)
        return STATUS_INVALID_PARAMETER;
    return Post(host, kCommandSetSamplingPhase, &phase, sizeof phase);
}

NTSTATUS PreferredTimings(ControlHost& host, ControlRequest& request) {
    constexpr ULONG kBytes = control::kPreferredTimings * sizeof(TimingRecord);
    if (request.dataBytes < kBytes)
        return STATUS_BUFFER_TOO_SMALL;
    TimingRecord records[control::kPreferredTimings] = {};
    MailboxCommand command{kCommandGetTimingCandidates, records, sizeof records, 0};
    const NTSTATUS status = host.CommandMailbox().PostCommand(command);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG count = command.Length > control::kPreferredTimings
                            ? control::kPreferredTimings
                            : static_cast<ULONG>(command.Length);
    return request.ReplyBytes(records, count * sizeof(TimingRecord));
}

bool CustomTimingUsable(const CustomTiming& t) {
    return t.signal.frameDuration != 0 && t.width != 0 && t.height != 0 && t.totalWidth != 0;
}
bool CustomResolutionUsable(const CustomResolution& r) {
    return r.width > 0 && r.height > 0;
}

// Sets a whole list: at most kMaxCustomListRecords whole records, each of them usable.
template <typename Record>
NTSTATUS SetCustomList(ControlHost& host, ULONG code, bool (*usable)(const Record&),
                       ControlRequest& request) {
    const ULONG count = request.dataBytes / sizeof(Record);
    if (count > kMaxCustomListRecords)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = static_cast<const UCHAR*>(request.data);
    for (ULONG i = 0; i < count; ++i) {
        Record record;
        std::memcpy(&record, bytes + i * sizeof(Record), sizeof(Record));
        if (!usable(record))
            return STATUS_INVALID_PARAMETER;
    }
    return Post(host, code, count != 0 ? request.data : nullptr, count * sizeof(Record));
}

template <typename Record>
NTSTATUS GetCustomList(const RecordList<Record>& list, bool countOnly, ControlRequest& request) {
    const ULONG count = list.Count();
    if (countOnly)
        return request.Reply(count);
    const ULONG fits = request.dataBytes / sizeof(Record);
    const ULONG n = fits < count ? fits : count;
    return request.ReplyBytes(n != 0 ? &list[0] : nullptr, n * sizeof(Record));
}

}  // namespace

NTSTATUS HandleDeviceControl(ControlHost& host, ULONG channel, ControlRequest& request) {
    InputObject* input = host.ChannelInput(channel);
    const bool get = request.get;
    switch (request.Id()) {
        case KSPROPERTY_CAPTURE_DEVICE_INFO:
            return DeviceInfo(host, channel, request);
        case KSPROPERTY_CAPTURE_PCIE_INFO:
            return PcieInfo(host, request);
        case KSPROPERTY_CAPTURE_DIMENSION_LIMITS:
            return DimensionLimits(host, request);
        case KSPROPERTY_CAPTURE_RESERVED_3:
            return request.Reply(ULONG{0});
        case KSPROPERTY_CAPTURE_DEVICE_INSTANCE_ID:
            return InstanceId(host, request);
        case KSPROPERTY_CAPTURE_FLASH_INFO:
            return FlashInfo(host, request);
        case KSPROPERTY_CAPTURE_FLASH_ERASE:
            return FlashErase(host, request);
        case KSPROPERTY_CAPTURE_FLASH_DATA:
            return FlashData(host, request);
        case KSPROPERTY_CAPTURE_BOARD_CONTROL:
            if (host.RegisterWindowBytes() == 0)
                return STATUS_DEVICE_NOT_READY;
            GlobalBlock(host).Write(GlobalRegister::kRevision,
                                    static_cast<ULONG>(ValueOf<ULONG>(request)));
            return STATUS_SUCCESS;
        case KSPROPERTY_CAPTURE_DEVICE_CLOCK:
            return DeviceClock(host, request);
        case KSPROPERTY_CAPTURE_CLOCK_ALARM:
            return ClockAlarm(host, request);
        case KSPROPERTY_CAPTURE_VIDEO_INPUT_COUNT:
        case KSPROPERTY_CAPTURE_VIDEO_INPUTS:
            return InputList(input, true, request);
        case KSPROPERTY_CAPTURE_AUDIO_INPUT_COUNT:
        case KSPROPERTY_CAPTURE_AUDIO_INPUTS:
            return InputList(input, false, request);
        case KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN:
            if (get) {
                return request.Reply(static_cast<UCHAR>(host.Settings().Inspect(
                    [](const SettingsValues& v) { return v.inputSourceScan; })));
            }
            return Post(host, kCommandSetInputScan, nullptr, 0, ValueOf<UCHAR>(request));
        case KSPROPERTY_CAPTURE_INPUT_SOURCE_SCANNING: {
            UCHAR scanning = 0;
            const NTSTATUS status = Post(host, kCommandGetInputScanning, &scanning, 1);
            return NT_SUCCESS(status) ? request.Reply(scanning) : status;
        }
        case KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK:
            if (get) {
                return request.Reply(static_cast<UCHAR>(host.Settings().Inspect(
                    [](const SettingsValues& v) { return v.avInputSourceLink; })));
            }
            return Post(host, kCommandSetAvInputLink, nullptr, 0, ValueOf<UCHAR>(request));
        case KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE:
            return get ? ReadSelection(host, kCommandGetVideoInput, request)
                       : SelectInput(host, true, request);
        case KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE:
            return get ? ReadSelection(host, kCommandGetAudioInput, request)
                       : SelectInput(host, false, request);
        case KSPROPERTY_CAPTURE_EDID:
            return Edid(host, request);
        case KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS:
            return Status(input, &InputObject::GetInputSpecificStatus,
                          sizeof(control::InputSpecificStatus), request);
        case KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS:
            return Status(input, &InputObject::GetVideoSignalStatus,
                          sizeof(control::VideoSignalStatus), request);
        case KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS:
            return Status(input, &InputObject::GetAudioSignalStatus,
                          sizeof(control::AudioSignalStatus), request);
        case KSPROPERTY_CAPTURE_INFOFRAME_MASK:
            return request.Reply(input != nullptr ? input->GetInfoFrameMask() : ULONG{0});
        case KSPROPERTY_CAPTURE_INFOFRAME:
            return InfoFrame(input, request);
        case KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT:
            return InputAspect(host, request);
        case KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT:
            if (get) {
                return request.Reply(static_cast<LONG>(host.Settings().Inspect(
                    [](const SettingsValues& v) { return v.videoInputColorFormat; })));
            }
            return QN_STORE(host, videoInputColorFormat,
                            static_cast<ULONG>(ValueOf<ULONG>(request)));
        case KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION:
            if (get) {
                return request.Reply(static_cast<LONG>(host.Settings().Inspect(
                    [](const SettingsValues& v) { return v.videoInputQuantizationRange; })));
            }
            return QN_STORE(host, videoInputQuantizationRange,
                            static_cast<ULONG>(ValueOf<ULONG>(request)));
        case KSPROPERTY_CAPTURE_CORE_TEMPERATURE:
            return request.Reply(host.ReadTemperature());
        case KSPROPERTY_CAPTURE_AUTO_H_ALIGN:
            if (get) {
                return request.Reply(static_cast<UCHAR>(
                    host.Settings().Inspect([](const SettingsValues& v) { return v.autoHAlign; })));
            } else {
                UCHAR on = ValueOf<UCHAR>(request) != 0 ? 1 : 0;
                return Post(host, kCommandSetAutoHAlign, &on, 1);
            }
        case KSPROPERTY_CAPTURE_SAMPLING_PHASE:
            return SamplingPhase(host, request);
        case KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST:
            if (get) {
                return request.Reply(static_cast<UCHAR>(host.Settings().Inspect(
                    [](const SettingsValues& v) { return v.autoSamplingPhaseAdjust; })));
            }
            return QN_STORE(host, autoSamplingPhaseAdjust, ValueOf<UCHAR>(request) != 0);
        case KSPROPERTY_CAPTURE_SELECT_TIMING:
            return Post(host, kCommandSelectTiming, request.data, sizeof(TimingRecord));
        case KSPROPERTY_CAPTURE_PREFERRED_TIMINGS:
            return PreferredTimings(host, request);
        case KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING:
            return Post(host, kCommandApplyCustomTiming, request.data, sizeof(CustomTiming));
        case KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT:
        case KSPROPERTY_CAPTURE_CUSTOM_TIMINGS:
            if (get || request.Id() == KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT) {
                return GetCustomList(host.Settings().CustomTimings(),
                                     request.Id() == KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT,
                                     request);
            }
            return SetCustomList<CustomTiming>(host, kCommandSetCustomTimings, &CustomTimingUsable,
                                               request);
        case KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT:
        case KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS:
            if (get || request.Id() == KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT) {
                return GetCustomList(host.Settings().CustomResolutions(),
                                     request.Id() == KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT,
                                     request);
            }
            return SetCustomList<CustomResolution>(host, kCommandSetCustomResolutions,
                                                   &CustomResolutionUsable, request);
        case KSPROPERTY_CAPTURE_HDCP_ENABLE:
            if (get) {
                return request.Reply(static_cast<UCHAR>(
                    host.Settings().Inspect([](const SettingsValues& v) { return v.enableHdcp; })));
            }
            return Post(host, kCommandSetHdcpEnable, nullptr, 0, ValueOf<UCHAR>(request));
        case KSPROPERTY_CAPTURE_REGISTER:
            return RegisterAccessItem(host, request);
        case KSPROPERTY_CAPTURE_EEPROM_READ:
            return EepromRead(host, request);
        case KSPROPERTY_CAPTURE_I2C_ACCESS:
            return I2cAccessItem(host, request);
        case KSPROPERTY_CAPTURE_STOP_CONTROL_VALUE:
            host.StoreStopControlValue(static_cast<ULONG>(ValueOf<ULONG>(request)));
            return STATUS_SUCCESS;
        case KSPROPERTY_CAPTURE_FRAME_RING_STATUS:
            return FrameRingStatus(host, channel, request);
        case KSPROPERTY_CAPTURE_FRAME_SLOT_INFO:
            return FrameSlotInfo(host, channel, request);
        case KSPROPERTY_CAPTURE_AUX_COMMAND:
            return AuxCommand(host, request);
        case KSPROPERTY_CAPTURE_AUX_MESSAGE:
            return AuxMessage(host, request);
        case KSPROPERTY_CAPTURE_AUX_REGISTER:
            return AuxRegister(host, request);
        default:
            return STATUS_INVALID_PARAMETER;
    }
}
