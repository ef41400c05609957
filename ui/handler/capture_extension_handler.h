// The interface handler: ICaptureExtension on a capture filter, each operation one property
// request of the device set through a FilterTransport, the driver's status mapped to the result.
// Outputs are written only when the request succeeds and the driver returned a whole record.
#pragma once

#include <atomic>

#include "shared/extension/capture_extension.h"
#include "ui/handler/filter_transport.h"

namespace ui {

// A reference-counted object that lives on the heap: Create hands out the first reference and the
// Release that drops the last one destroys it. The transport is borrowed, not owned, so it must
// outlive every reference to the handler. Nothing read from the driver is cached, so each getter
// asks again.
class CaptureExtensionHandler final : public ext::ICaptureExtension {
  public:
    // Made with one reference, which the caller owns.
    static CaptureExtensionHandler* Create(FilterTransport& transport);

    // Success adds a reference the caller must release; an unknown id sets the output to null.
    ext::HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    // Returns the references left. Once it returns 0 the object is gone and must not be used.
    uint32_t Release() override;

    ext::HRESULT GetDeviceInfo(control::DeviceInfo* info) override;
    // On entry bytes is the buffer's size, on success the number of bytes written.
    ext::HRESULT GetPcieInfo(void* buffer, uint32_t* bytes) override;
    ext::HRESULT GetDimensionLimits(control::DimensionLimits* limits) override;
    ext::HRESULT GetReserved3(uint32_t* value) override;
    // Both the capacity and the result are in bytes, not characters. No terminator is added here,
    // so take the length from bytes.
    ext::HRESULT GetDeviceInstanceId(char16_t* buffer, uint32_t* bytes) override;
    // The handle received is what the next two methods take.
    ext::HRESULT RegisterNotification(uint64_t event, uint64_t mask, uint64_t* handle) override;
    ext::HRESULT UnregisterNotification(uint64_t handle) override;
    ext::HRESULT GetNotificationStatus(uint64_t handle, uint64_t* bits) override;
    ext::HRESULT GetVideoInputCount(uint32_t* count) override;
    // Here count is a number of codes, not bytes: the capacity on entry, the number received on
    // success. GetAudioInputs works the same way.
    ext::HRESULT GetVideoInputs(uint32_t* codes, uint32_t* count) override;
    ext::HRESULT GetAudioInputCount(uint32_t* count) override;
    ext::HRESULT GetAudioInputs(uint32_t* codes, uint32_t* count) override;
    // Flags go in as zero or nonzero and come back as exactly 0 or 1.
    ext::HRESULT SetInputSourceScan(ext::Flag on) override;
    ext::HRESULT GetInputSourceScan(ext::Flag* on) override;
    ext::HRESULT GetInputSourceScanning(ext::Flag* scanning) override;
    ext::HRESULT SetAvInputSourceLink(ext::Flag on) override;
    ext::HRESULT GetAvInputSourceLink(ext::Flag* on) override;
    ext::HRESULT SetVideoInputSource(uint32_t code) override;
    ext::HRESULT GetVideoInputSource(uint32_t* code) override;
    ext::HRESULT SetAudioInputSource(uint32_t code) override;
    ext::HRESULT GetAudioInputSource(uint32_t* code) override;
    // The count is in bytes, for the setter and the getter alike.
    ext::HRESULT SetEdid(const uint8_t* bytes, uint32_t count) override;
    ext::HRESULT GetEdid(uint8_t* bytes, uint32_t* count) override;
    ext::HRESULT GetInputSpecificStatus(control::InputSpecificStatus* status) override;
    ext::HRESULT GetVideoSignalStatus(control::VideoSignalStatus* status) override;
    ext::HRESULT GetAudioSignalStatus(control::AudioSignalStatus* status) override;
    ext::HRESULT GetInfoFrameMask(uint32_t* mask) override;
    // The packet buffer must hold at least 31 bytes; no size is passed, so this cannot be checked.
    ext::HRESULT GetInfoFrame(uint32_t slot, uint8_t* packet) override;
    ext::HRESULT SetVideoInputAspect(uint32_t x, uint32_t y) override;
    // Both outputs are required, and on failure neither is changed.
    ext::HRESULT GetVideoInputAspect(uint32_t* x, uint32_t* y) override;
    ext::HRESULT SetVideoInputColorFormat(uint32_t value) override;
    ext::HRESULT GetVideoInputColorFormat(uint32_t* value) override;
    ext::HRESULT SetVideoInputQuantization(uint32_t value) override;
    ext::HRESULT GetVideoInputQuantization(uint32_t* value) override;
    ext::HRESULT GetCaptureStreamStatus(control::StreamStatus* status) override;
    // The processing and OSD setters send the complete record, so every field must be filled in,
    // not just the changed ones.
    ext::HRESULT SetCaptureProcessingPreset(const VideoProcessingSettings* s) override;
    ext::HRESULT GetCaptureProcessingPreset(VideoProcessingSettings* s) override;
    ext::HRESULT SetCaptureProcessing(const VideoProcessingSettings* s) override;
    ext::HRESULT GetCaptureProcessing(VideoProcessingSettings* s) override;
    ext::HRESULT SetCaptureOsdPreset(const OsdSettings* s) override;
    ext::HRESULT GetCaptureOsdPreset(OsdSettings* s) override;
    ext::HRESULT SetCaptureOsd(const OsdSettings* s) override;
    ext::HRESULT GetCaptureOsd(OsdSettings* s) override;
    ext::HRESULT GetPreviewStreamStatus(control::StreamStatus* status) override;
    ext::HRESULT SetPreviewProcessingPreset(const VideoProcessingSettings* s) override;
    ext::HRESULT GetPreviewProcessingPreset(VideoProcessingSettings* s) override;
    ext::HRESULT SetPreviewProcessing(const VideoProcessingSettings* s) override;
    ext::HRESULT GetPreviewProcessing(VideoProcessingSettings* s) override;
    ext::HRESULT SetPreviewOsdPreset(const OsdSettings* s) override;
    ext::HRESULT GetPreviewOsdPreset(OsdSettings* s) override;
    ext::HRESULT SetPreviewOsd(const OsdSettings* s) override;
    ext::HRESULT GetPreviewOsd(OsdSettings* s) override;
    ext::HRESULT GetCoreTemperature(int32_t* tenths) override;
    ext::HRESULT SetAutoHAlign(ext::Flag on) override;
    ext::HRESULT GetAutoHAlign(ext::Flag* on) override;
    // One byte passed through as given, with no range check on this side.
    ext::HRESULT SetSamplingPhase(uint8_t phase) override;
    ext::HRESULT GetSamplingPhase(uint8_t* phase) override;
    ext::HRESULT SetAutoSamplingPhaseAdjust(ext::Flag on) override;
    ext::HRESULT GetAutoSamplingPhaseAdjust(ext::Flag* on) override;
    ext::HRESULT SelectTiming(const control::TimingRecord* timing) override;
    // The count is in records, the capacity on entry and the number received on success, as for
    // the other lists below.
    ext::HRESULT GetPreferredTimings(control::TimingRecord* timings, uint32_t* count) override;
    ext::HRESULT ApplyCustomTiming(const control::CustomTiming* timing) override;
    ext::HRESULT GetCustomTimingCount(uint32_t* count) override;
    ext::HRESULT GetCustomTimings(control::CustomTiming* timings, uint32_t* count) override;
    // A count of 0 is sent as an empty list, with a null pointer allowed.
    ext::HRESULT SetCustomTimings(const control::CustomTiming* timings, uint32_t count) override;
    ext::HRESULT GetCustomResolutionCount(uint32_t* count) override;
    ext::HRESULT GetCustomResolutions(control::CustomResolution* resolutions,
                                      uint32_t* count) override;
    ext::HRESULT SetCustomResolutions(const control::CustomResolution* resolutions,
                                      uint32_t count) override;
    // Returns E_NOTIMPL without a request; it holds its place in the interface.
    ext::HRESULT Unused69() override;
    // The four support queries return no data: the result code alone is the answer.
    ext::HRESULT QueryHdmiSupport() override;
    ext::HRESULT QueryTimingSupport() override;
    ext::HRESULT QueryOsdSupport() override;
    ext::HRESULT QueryVideoSupport() override;

  private:
    // Private, so handlers are made only through Create and always live on the heap.
    explicit CaptureExtensionHandler(FilterTransport& transport) : transport_(transport) {}
    // Private, so that code outside cannot delete a handler directly and bypass the count.
    ~CaptureExtensionHandler() = default;

    // One request of `kind` for item `id` of the device set, `parameters` behind the header.
    ext::HRESULT Request(ULONG id, ULONG kind, const void* parameters, size_t parameterBytes,
                         void* data, size_t dataBytes, ULONG* returned);
    // A get whose reply must fill `bytes` exactly; the output is written only then.
    ext::HRESULT GetExact(ULONG id, void* out, size_t bytes, const void* parameters = nullptr,
                          size_t parameterBytes = 0);
    // Sends a copy of the data; null is refused unless bytes is 0.
    ext::HRESULT SetBytes(ULONG id, const void* data, size_t bytes);
    // A one-byte get; the output is written only on success.
    ext::HRESULT GetFlag(ULONG id, ext::Flag* on);
    ext::HRESULT SetFlag(ULONG id, ext::Flag on);
    ext::HRESULT GetU32(ULONG id, uint32_t* value);
    ext::HRESULT SetU32(ULONG id, uint32_t value);
    // A get into the caller's buffer of `*count` elements of `size` bytes; `*count` becomes the
    // number returned.
    ext::HRESULT GetArray(ULONG id, void* elements, size_t size, uint32_t* count);
    // The set counterpart: count times size must fit in 32 bits, or the call fails without a
    // request.
    ext::HRESULT SetArray(ULONG id, const void* elements, size_t size, uint32_t count);
    // Asks about any property set, unlike Request, which is tied to the device set.
    ext::HRESULT SupportOf(const GUID& set);

    FilterTransport& transport_;
    // Starts at 1 for the reference Create hands out. Atomic, so references can be taken and
    // dropped on several threads.
    std::atomic<uint32_t> references_{1};
};

}  // namespace ui
