/*
 * Turns calls on the capture interface into property requests on a filter, and the replies into
 * result codes. The public methods pick an item and a record type and hand them to a few helpers:
 * GetExact for fixed-size replies, GetArray for lists, SetBytes and SetArray for sets. These meet
 * in Request, which builds the property header, calls the transport and maps the status; only
 * SupportOf goes to the transport directly. Replies land in a local buffer first, so a failed get
 * leaves the caller's output untouched. Between calls the object holds just its transport and its
 * reference count.
 */
#include "ui/handler/capture_extension_handler.h"

#include <cstring>
#include <vector>

#include "shared/control/property_parameters.h"
#include "ui/handler/status_mapping.h"

namespace ui {
namespace {

// The well-known interface id of COM's IUnknown, which QueryInterface answers as well as the
// interface's own id.
constexpr GUID kIidUnknown = GuidFromText("00000000-0000-0000-C000-000000000046");
// The exact reply size GetInfoFrame demands, and so the least room its caller's buffer must have.
constexpr size_t kInfoFrameBytes = 31;

#pragma pack(push, 1)
// The data of the aspect item in both directions: x in bytes 0 to 3, y in bytes 4 to 7. The
// packing and the asserts below pin this layout, because the struct is sent and received as raw
// bytes.
struct AspectPayload {
    uint32_t x;
    uint32_t y;
};
#pragma pack(pop)
static_assert(sizeof(AspectPayload) == 8);
static_assert(offsetof(AspectPayload, y) == 4);

}  // namespace

// The object must come from new, as the last Release deletes it.
CaptureExtensionHandler* CaptureExtensionHandler::Create(FilterTransport& transport) {
    return new CaptureExtensionHandler(transport);
}

ext::HRESULT CaptureExtensionHandler::QueryInterface(const GUID& iid, void** object) {
    if (object == nullptr)
        return ext::E_POINTER;
    if (iid == ext::IID_ICaptureExtension || iid == kIidUnknown) {
        // The pointer handed out carries its own reference, which the caller gives back with
        // Release.
        AddRef();
        *object = static_cast<ext::ICaptureExtension*>(this);
        return ext::S_OK;
    }
    *object = nullptr;
    // The output was set to null just before, so a caller that ignores the result does not go on
    // with a stale pointer.
    return ext::E_NOINTERFACE;
}

uint32_t CaptureExtensionHandler::AddRef() {
    return ++references_;
}

uint32_t CaptureExtensionHandler::Release() {
    // The count is taken from the decrement itself. Reading the member again could see another
    // thread's change, and after the delete it would touch freed memory.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// Every get and set of the device set passes through here. The header and the parameters go out as
// one contiguous block: KSPROPERTY takes 24 bytes, so an 8-byte parameter makes a 32-byte property
// with the parameter at offset 24. Data travels separately, in for a set and out for a get.
ext::HRESULT CaptureExtensionHandler::Request(ULONG id, ULONG kind, const void* parameters,
                                              size_t parameterBytes, void* data, size_t dataBytes,
                                              ULONG* returned) {
    std::vector<uint8_t> property(sizeof(KSPROPERTY) + parameterBytes);
    const KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
    std::memcpy(property.data(), &header, sizeof header);
    // The pointer may be null when there are no parameters, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (parameterBytes != 0)
        std::memcpy(property.data() + sizeof header, parameters, parameterBytes);
    ULONG got = 0;
    // An empty vector's data() may be null or not, so a request without data is given a plain null
    // pointer.
    const NTSTATUS status = transport_.Property(property.data(), property.size(),
                                                dataBytes == 0 ? nullptr : data, dataBytes, &got);
    // Written on failure too, so callers look at the result before they trust the count.
    if (returned != nullptr)
        *returned = got;
    return HresultFromStatus(status);
}

// Fetches into a local buffer of the wanted size and copies it out only after both the status and
// the returned length have passed. For a 4-byte value, a successful reply of 2 bytes gives
// E_UNEXPECTED and leaves the output as it was.
ext::HRESULT CaptureExtensionHandler::GetExact(ULONG id, void* out, size_t bytes,
                                               const void* parameters, size_t parameterBytes) {
    if (out == nullptr)
        return ext::E_POINTER;
    std::vector<uint8_t> reply(bytes);
    ULONG returned = 0;
    const ext::HRESULT hr = Request(id, KSPROPERTY_TYPE_GET, parameters, parameterBytes,
                                    reply.data(), reply.size(), &returned);
    if (ext::Failed(hr))
        return hr;
    // A short reply is no record; report it rather than hand back half of one.
    if (returned != bytes)
        return ext::E_UNEXPECTED;
    std::memcpy(out, reply.data(), bytes);
    return hr;
}

// Null data is accepted only together with a size of 0, which sends a set with no data. Whether an
// empty set makes sense for the item is left to the driver.
ext::HRESULT CaptureExtensionHandler::SetBytes(ULONG id, const void* data, size_t bytes) {
    if (data == nullptr && bytes != 0)
        return ext::E_POINTER;
    // The driver gets its own copy, as a request across the kernel boundary would.
    std::vector<uint8_t> payload(bytes);
    if (bytes != 0)
        std::memcpy(payload.data(), data, bytes);
    return Request(id, KSPROPERTY_TYPE_SET, nullptr, 0, payload.data(), payload.size(), nullptr);
}

// Flags are one byte on the wire. Any nonzero byte is reported as 1, so a reply of 4 reads as 1
// and callers can compare flags directly.
ext::HRESULT CaptureExtensionHandler::GetFlag(ULONG id, ext::Flag* on) {
    if (on == nullptr)
        return ext::E_POINTER;
    uint8_t value = 0;
    const ext::HRESULT hr = GetExact(id, &value, 1);
    if (ext::Succeeded(hr))
        *on = value != 0 ? 1 : 0;
    return hr;
}

ext::HRESULT CaptureExtensionHandler::SetFlag(ULONG id, ext::Flag on) {
    // Any nonzero input is reduced to 1. Converting the flag straight to a byte could lose a value
    // such as 256, whose low byte is 0.
    const uint8_t value = on != 0 ? 1 : 0;
    return SetBytes(id, &value, 1);
}

ext::HRESULT CaptureExtensionHandler::GetU32(ULONG id, uint32_t* value) {
    // A null pointer is refused inside GetExact; sizeof does not evaluate its operand, so nothing
    // is dereferenced here.
    return GetExact(id, value, sizeof *value);
}

ext::HRESULT CaptureExtensionHandler::SetU32(ULONG id, uint32_t value) {
    return SetBytes(id, &value, sizeof value);
}

// On entry *count is the buffer's capacity in elements, on success the number received. With room
// for 16 elements of 4 bytes the request offers 64 bytes; a reply of 12 bytes sets *count to 3.
// Unlike GetExact, a reply shorter than the buffer is valid. On failure *count keeps the capacity.
ext::HRESULT CaptureExtensionHandler::GetArray(ULONG id, void* elements, size_t size,
                                               uint32_t* count) {
    // A null buffer is allowed when the capacity is 0.
    if (count == nullptr || (elements == nullptr && *count != 0))
        return ext::E_POINTER;
    // Multiplied in 64 bits so the limit check sees the true size: 0x40000000 elements of 4 bytes
    // make 0x100000000, which is refused, where a 32-bit product would wrap to 0.
    const uint64_t bytes = uint64_t{*count} * size;
    if (bytes > UINT32_MAX)
        return ext::E_INVALIDARG;
    std::vector<uint8_t> reply(static_cast<size_t>(bytes));
    ULONG returned = 0;
    const ext::HRESULT hr =
        Request(id, KSPROPERTY_TYPE_GET, nullptr, 0, reply.data(), reply.size(), &returned);
    if (ext::Failed(hr))
        return hr;
    // The first test keeps the copy below within both buffers. The second refuses a broken last
    // element: 10 bytes of 4-byte elements leave a remainder of 2. With a capacity of 0, any
    // nonzero returned length fails here.
    if (returned > bytes || returned % size != 0)
        return ext::E_UNEXPECTED;
    // With nothing returned the caller's pointer may be null, so the copy is skipped.
    if (returned != 0)
        std::memcpy(elements, reply.data(), returned);
    *count = static_cast<uint32_t>(returned / size);
    return hr;
}

ext::HRESULT CaptureExtensionHandler::SetArray(ULONG id, const void* elements, size_t size,
                                               uint32_t count) {
    // Widened before multiplying, as in GetArray, so an oversized count is refused instead of
    // wrapping to a short payload.
    const uint64_t bytes = uint64_t{count} * size;
    if (bytes > UINT32_MAX)
        return ext::E_INVALIDARG;
    // SetBytes does the null check, so null elements pass only when the byte total is 0.
    return SetBytes(id, elements, static_cast<size_t>(bytes));
}

// Builds its own header because Request always names the device set, while the set is the very
// thing asked about here. The mapped status is the whole answer; the returned length is ignored.
ext::HRESULT CaptureExtensionHandler::SupportOf(const GUID& set) {
    // Asks whether the filter carries the set: no item, no data.
    const KSPROPERTY header{set, 0, KSPROPERTY_TYPE_SETSUPPORT};
    ULONG returned = 0;
    return HresultFromStatus(transport_.Property(&header, sizeof header, nullptr, 0, &returned));
}

ext::HRESULT CaptureExtensionHandler::GetDeviceInfo(control::DeviceInfo* info) {
    return GetExact(KSPROPERTY_CAPTURE_DEVICE_INFO, info, sizeof *info);
}

ext::HRESULT CaptureExtensionHandler::GetPcieInfo(void* buffer, uint32_t* bytes) {
    // An element size of 1 makes the count a byte count, both as capacity and as result.
    return GetArray(KSPROPERTY_CAPTURE_PCIE_INFO, buffer, 1, bytes);
}

ext::HRESULT CaptureExtensionHandler::GetDimensionLimits(control::DimensionLimits* limits) {
    return GetExact(KSPROPERTY_CAPTURE_DIMENSION_LIMITS, limits, sizeof *limits);
}

ext::HRESULT CaptureExtensionHandler::GetReserved3(uint32_t* value) {
    return GetU32(KSPROPERTY_CAPTURE_RESERVED_3, value);
}

ext::HRESULT CaptureExtensionHandler::GetDeviceInstanceId(char16_t* buffer, uint32_t* bytes) {
    // The count is in bytes although the buffer holds 16-bit characters: room for 64 characters is
    // passed as 128, and a result of 40 bytes means 20 characters.
    return GetArray(KSPROPERTY_CAPTURE_DEVICE_INSTANCE_ID, buffer, 1, bytes);
}

// This is a get that also carries input: the event and mask ride behind the header as parameters,
// and the new handle comes back as the data.
ext::HRESULT CaptureExtensionHandler::RegisterNotification(uint64_t event, uint64_t mask,
                                                           uint64_t* handle) {
    const control::NotifyRegisterParameters parameters{event, mask};
    return GetExact(KSPROPERTY_CAPTURE_NOTIFY_REGISTER, handle, sizeof *handle, &parameters,
                    sizeof parameters);
}

ext::HRESULT CaptureExtensionHandler::UnregisterNotification(uint64_t handle) {
    // Here the handle is the data of a set, whereas GetNotificationStatus sends it as a parameter
    // because its data buffer is taken by the reply.
    return SetBytes(KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER, &handle, sizeof handle);
}

ext::HRESULT CaptureExtensionHandler::GetNotificationStatus(uint64_t handle, uint64_t* bits) {
    const control::HandleParameter parameter{handle};
    return GetExact(KSPROPERTY_CAPTURE_NOTIFY_STATUS, bits, sizeof *bits, &parameter,
                    sizeof parameter);
}

ext::HRESULT CaptureExtensionHandler::GetVideoInputCount(uint32_t* count) {
    return GetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_COUNT, count);
}

ext::HRESULT CaptureExtensionHandler::GetVideoInputs(uint32_t* codes, uint32_t* count) {
    return GetArray(KSPROPERTY_CAPTURE_VIDEO_INPUTS, codes, sizeof *codes, count);
}

ext::HRESULT CaptureExtensionHandler::GetAudioInputCount(uint32_t* count) {
    return GetU32(KSPROPERTY_CAPTURE_AUDIO_INPUT_COUNT, count);
}

ext::HRESULT CaptureExtensionHandler::GetAudioInputs(uint32_t* codes, uint32_t* count) {
    return GetArray(KSPROPERTY_CAPTURE_AUDIO_INPUTS, codes, sizeof *codes, count);
}

ext::HRESULT CaptureExtensionHandler::SetInputSourceScan(ext::Flag on) {
    return SetFlag(KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN, on);
}
ext::HRESULT CaptureExtensionHandler::GetInputSourceScan(ext::Flag* on) {
    return GetFlag(KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN, on);
}
ext::HRESULT CaptureExtensionHandler::GetInputSourceScanning(ext::Flag* scanning) {
    return GetFlag(KSPROPERTY_CAPTURE_INPUT_SOURCE_SCANNING, scanning);
}
ext::HRESULT CaptureExtensionHandler::SetAvInputSourceLink(ext::Flag on) {
    return SetFlag(KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK, on);
}
ext::HRESULT CaptureExtensionHandler::GetAvInputSourceLink(ext::Flag* on) {
    return GetFlag(KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK, on);
}
ext::HRESULT CaptureExtensionHandler::SetVideoInputSource(uint32_t code) {
    return SetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, code);
}
ext::HRESULT CaptureExtensionHandler::GetVideoInputSource(uint32_t* code) {
    return GetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, code);
}
ext::HRESULT CaptureExtensionHandler::SetAudioInputSource(uint32_t code) {
    return SetU32(KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE, code);
}
ext::HRESULT CaptureExtensionHandler::GetAudioInputSource(uint32_t* code) {
    return GetU32(KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE, code);
}

ext::HRESULT CaptureExtensionHandler::SetEdid(const uint8_t* bytes, uint32_t count) {
    // An element size of 1 lets the count go through as bytes. A null pointer with a count of 0
    // sends an empty set.
    return SetArray(KSPROPERTY_CAPTURE_EDID, bytes, 1, count);
}
ext::HRESULT CaptureExtensionHandler::GetEdid(uint8_t* bytes, uint32_t* count) {
    return GetArray(KSPROPERTY_CAPTURE_EDID, bytes, 1, count);
}

ext::HRESULT CaptureExtensionHandler::GetInputSpecificStatus(control::InputSpecificStatus* s) {
    return GetExact(KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS, s, sizeof *s);
}
ext::HRESULT CaptureExtensionHandler::GetVideoSignalStatus(control::VideoSignalStatus* s) {
    return GetExact(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, s, sizeof *s);
}
ext::HRESULT CaptureExtensionHandler::GetAudioSignalStatus(control::AudioSignalStatus* s) {
    return GetExact(KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS, s, sizeof *s);
}
ext::HRESULT CaptureExtensionHandler::GetInfoFrameMask(uint32_t* mask) {
    return GetU32(KSPROPERTY_CAPTURE_INFOFRAME_MASK, mask);
}
// The slot goes out unchecked as a parameter, so the driver decides which slots exist.
ext::HRESULT CaptureExtensionHandler::GetInfoFrame(uint32_t slot, uint8_t* packet) {
    const control::U32Parameter parameter{slot};
    return GetExact(KSPROPERTY_CAPTURE_INFOFRAME, packet, kInfoFrameBytes, &parameter,
                    sizeof parameter);
}

ext::HRESULT CaptureExtensionHandler::SetVideoInputAspect(uint32_t x, uint32_t y) {
    const AspectPayload aspect{x, y};
    return SetBytes(KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT, &aspect, sizeof aspect);
}
ext::HRESULT CaptureExtensionHandler::GetVideoInputAspect(uint32_t* x, uint32_t* y) {
    // Both pointers are checked before the request, so a null one costs no driver call and neither
    // value is written alone.
    if (x == nullptr || y == nullptr)
        return ext::E_POINTER;
    AspectPayload aspect{};
    const ext::HRESULT hr = GetExact(KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT, &aspect, sizeof aspect);
    if (ext::Succeeded(hr)) {
        *x = aspect.x;
        *y = aspect.y;
    }
    return hr;
}
ext::HRESULT CaptureExtensionHandler::SetVideoInputColorFormat(uint32_t value) {
    return SetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT, value);
}
ext::HRESULT CaptureExtensionHandler::GetVideoInputColorFormat(uint32_t* value) {
    return GetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT, value);
}
ext::HRESULT CaptureExtensionHandler::SetVideoInputQuantization(uint32_t value) {
    return SetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION, value);
}
ext::HRESULT CaptureExtensionHandler::GetVideoInputQuantization(uint32_t* value) {
    return GetU32(KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION, value);
}

// Defines the Set and Get pair for one settings record. Each record travels whole, so changing one
// field means getting the record, editing it and setting it back. Null pointers are refused in
// SetBytes and GetExact, because the size of a type is never 0.
#define QN_STREAM_RECORD(Name, Item, Type)                           \
    ext::HRESULT CaptureExtensionHandler::Set##Name(const Type* s) { \
        return SetBytes(Item, s, sizeof(Type));                      \
    }                                                                \
    ext::HRESULT CaptureExtensionHandler::Get##Name(Type* s) {       \
        return GetExact(Item, s, sizeof(Type));                      \
    }
// The capture and preview streams each have four items, a preset and a current record for
// processing and for OSD. Name must match the methods declared in the class, and Type their
// parameter.
QN_STREAM_RECORD(CaptureProcessingPreset, KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET,
                 VideoProcessingSettings)
QN_STREAM_RECORD(CaptureProcessing, KSPROPERTY_CAPTURE_CAPTURE_PROCESSING, VideoProcessingSettings)
QN_STREAM_RECORD(CaptureOsdPreset, KSPROPERTY_CAPTURE_CAPTURE_OSD_PRESET, OsdSettings)
QN_STREAM_RECORD(CaptureOsd, KSPROPERTY_CAPTURE_CAPTURE_OSD, OsdSettings)
QN_STREAM_RECORD(PreviewProcessingPreset, KSPROPERTY_CAPTURE_PREVIEW_PROCESSING_PRESET,
                 VideoProcessingSettings)
QN_STREAM_RECORD(PreviewProcessing, KSPROPERTY_CAPTURE_PREVIEW_PROCESSING, VideoProcessingSettings)
QN_STREAM_RECORD(PreviewOsdPreset, KSPROPERTY_CAPTURE_PREVIEW_OSD_PRESET, OsdSettings)
QN_STREAM_RECORD(PreviewOsd, KSPROPERTY_CAPTURE_PREVIEW_OSD, OsdSettings)
#undef QN_STREAM_RECORD

ext::HRESULT CaptureExtensionHandler::GetCaptureStreamStatus(control::StreamStatus* status) {
    return GetExact(KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS, status, sizeof *status);
}
ext::HRESULT CaptureExtensionHandler::GetPreviewStreamStatus(control::StreamStatus* status) {
    return GetExact(KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS, status, sizeof *status);
}

ext::HRESULT CaptureExtensionHandler::GetCoreTemperature(int32_t* tenths) {
    // Uses GetExact directly because the value is signed and GetU32 takes an unsigned pointer; the
    // size is 4 bytes either way.
    return GetExact(KSPROPERTY_CAPTURE_CORE_TEMPERATURE, tenths, sizeof *tenths);
}
ext::HRESULT CaptureExtensionHandler::SetAutoHAlign(ext::Flag on) {
    return SetFlag(KSPROPERTY_CAPTURE_AUTO_H_ALIGN, on);
}
ext::HRESULT CaptureExtensionHandler::GetAutoHAlign(ext::Flag* on) {
    return GetFlag(KSPROPERTY_CAPTURE_AUTO_H_ALIGN, on);
}
ext::HRESULT CaptureExtensionHandler::SetSamplingPhase(uint8_t phase) {
    // Sent as the raw byte; SetFlag would reduce every nonzero phase to 1.
    return SetBytes(KSPROPERTY_CAPTURE_SAMPLING_PHASE, &phase, 1);
}
ext::HRESULT CaptureExtensionHandler::GetSamplingPhase(uint8_t* phase) {
    return GetExact(KSPROPERTY_CAPTURE_SAMPLING_PHASE, phase, 1);
}
ext::HRESULT CaptureExtensionHandler::SetAutoSamplingPhaseAdjust(ext::Flag on) {
    return SetFlag(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, on);
}
ext::HRESULT CaptureExtensionHandler::GetAutoSamplingPhaseAdjust(ext::Flag* on) {
    return GetFlag(KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST, on);
}

ext::HRESULT CaptureExtensionHandler::SelectTiming(const control::TimingRecord* timing) {
    // Only the pointer is checked here; the record's contents go to the driver as they are.
    return timing == nullptr ? ext::E_POINTER
                             : SetBytes(KSPROPERTY_CAPTURE_SELECT_TIMING, timing, sizeof *timing);
}
ext::HRESULT CaptureExtensionHandler::GetPreferredTimings(control::TimingRecord* timings,
                                                          uint32_t* count) {
    return GetArray(KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, timings, sizeof *timings, count);
}
ext::HRESULT CaptureExtensionHandler::ApplyCustomTiming(const control::CustomTiming* timing) {
    return timing == nullptr
               ? ext::E_POINTER
               : SetBytes(KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING, timing, sizeof *timing);
}
ext::HRESULT CaptureExtensionHandler::GetCustomTimingCount(uint32_t* count) {
    return GetU32(KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT, count);
}
ext::HRESULT CaptureExtensionHandler::GetCustomTimings(control::CustomTiming* timings,
                                                       uint32_t* count) {
    // The record size is the element size, so a reply that ends inside a record is refused as a
    // whole.
    return GetArray(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, timings, sizeof *timings, count);
}
ext::HRESULT CaptureExtensionHandler::SetCustomTimings(const control::CustomTiming* timings,
                                                       uint32_t count) {
    // A count of 0 sends an empty set, and timings may then be null.
    return SetArray(KSPROPERTY_CAPTURE_CUSTOM_TIMINGS, timings, sizeof *timings, count);
}
ext::HRESULT CaptureExtensionHandler::GetCustomResolutionCount(uint32_t* count) {
    return GetU32(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT, count);
}
ext::HRESULT CaptureExtensionHandler::GetCustomResolutions(control::CustomResolution* resolutions,
                                                           uint32_t* count) {
    return GetArray(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, resolutions, sizeof *resolutions, count);
}
ext::HRESULT CaptureExtensionHandler::SetCustomResolutions(
    const control::CustomResolution* resolutions, uint32_t count) {
    return SetArray(KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS, resolutions, sizeof *resolutions, count);
}

ext::HRESULT CaptureExtensionHandler::Unused69() {
    // A slot of the interface that stands for no request.
    return ext::E_NOTIMPL;
}

// These four queries differ only in the property set they name. Success means the filter accepted
// the set-support request for it; otherwise the result is the mapped failure status.
ext::HRESULT CaptureExtensionHandler::QueryHdmiSupport() {
    return SupportOf(PROPSETID_CAPTURE_HDMI);
}
ext::HRESULT CaptureExtensionHandler::QueryTimingSupport() {
    return SupportOf(PROPSETID_CAPTURE_TIMING);
}
ext::HRESULT CaptureExtensionHandler::QueryOsdSupport() {
    return SupportOf(PROPSETID_CAPTURE_OSD);
}
ext::HRESULT CaptureExtensionHandler::QueryVideoSupport() {
    return SupportOf(PROPSETID_CAPTURE_VIDEO);
}

}  // namespace ui
