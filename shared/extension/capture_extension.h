// ICaptureExtension: what a property page asks of a capture filter. Each operation stands for one
// property request of the control protocol on the filter (the item named in its comment, in the
// device set); a "get" fills its outputs, a "set" sends its arguments. A negative result means
// the request failed and the outputs are not to be used.
//
// The operations keep their interface order: the three IUnknown operations, then the items as
// listed below. The interface id is the GUID of the device property set.
#pragma once

#include <cstdint>

#include "platform/ks/guid.h"
#include "shared/control/device_records.h"
#include "shared/control/property_sets.h"
#include "shared/control/status_records.h"
#include "shared/control/stream_records.h"
#include "shared/control/timing_records.h"
#include "shared/extension/hresult.h"
#include "shared/stream_settings.h"

namespace ext {

// Declares the abstract, COM-style interface through which a property page queries and controls a
// capture filter; it holds no state and no code of its own. A caller obtains the interface by
// reference counting, passes typed records or plain values, and checks the sign of the result
// before it reads an output. Some operations depend on earlier ones: a notification handle must
// come from a registration, and a count request gives the size for the list request after it. The
// id below equals the device property set's GUID, so changing that constant changes this
// interface's identity too.
inline constexpr GUID IID_ICaptureExtension = PROPSETID_CAPTURE_DEVICE;

// Flags cross as one byte (non-zero true).
using Flag = int32_t;

// Callers reach an operation by its position in the virtual table, so inserting, removing or
// reordering a declaration breaks callers that are already built. Counting from zero, item n sits
// in slot n + 2, because the IUnknown operations take slots 0 to 2: item 1 is slot 3 and item 73
// is slot 75.
class ICaptureExtension {
  public:
    // IUnknown.
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    // Balances one AddRef or one successful QueryInterface. The pointer must not be used after the
    // caller's last reference is given up.
    virtual uint32_t Release() = 0;

    virtual HRESULT GetDeviceInfo(control::DeviceInfo* info) = 0;                // 1 DEVICE_INFO
    virtual HRESULT GetPcieInfo(void* buffer, uint32_t* bytes) = 0;              // 2 PCIE_INFO
    virtual HRESULT GetDimensionLimits(control::DimensionLimits* limits) = 0;    // 3
    virtual HRESULT GetReserved3(uint32_t* value) = 0;                           // 4
    // The size is counted in bytes although the buffer holds 16-bit characters: an array of 64
    // characters is 128 bytes.
    virtual HRESULT GetDeviceInstanceId(char16_t* buffer, uint32_t* bytes) = 0;  // 5
    virtual HRESULT RegisterNotification(uint64_t event, uint64_t mask,
                                         uint64_t* handle) = 0;                  // 6
    // Takes the handle that RegisterNotification stored, not the event value passed to it.
    // GetNotificationStatus needs the same handle, so read the status before unregistering.
    virtual HRESULT UnregisterNotification(uint64_t handle) = 0;                 // 7
    virtual HRESULT GetNotificationStatus(uint64_t handle, uint64_t* bits) = 0;  // 8
    virtual HRESULT GetVideoInputCount(uint32_t* count) = 0;                     // 9
    // The array belongs to the caller. Its size can be found with GetVideoInputCount, but that is
    // a separate request, so pass the real capacity here as well.
    virtual HRESULT GetVideoInputs(uint32_t* codes, uint32_t* count) = 0;        // 10
    virtual HRESULT GetAudioInputCount(uint32_t* count) = 0;                     // 11
    virtual HRESULT GetAudioInputs(uint32_t* codes, uint32_t* count) = 0;        // 12
    virtual HRESULT SetInputSourceScan(Flag on) = 0;                             // 13
    // Writes a full 32-bit Flag, although the value crosses as one byte; the caller's variable
    // must be an int32_t, not a bool.
    virtual HRESULT GetInputSourceScan(Flag* on) = 0;                            // 14
    virtual HRESULT GetInputSourceScanning(Flag* scanning) = 0;                  // 15
    virtual HRESULT SetAvInputSourceLink(Flag on) = 0;                           // 16
    virtual HRESULT GetAvInputSourceLink(Flag* on) = 0;                          // 17
    virtual HRESULT SetVideoInputSource(uint32_t code) = 0;                      // 18
    virtual HRESULT GetVideoInputSource(uint32_t* code) = 0;                     // 19
    virtual HRESULT SetAudioInputSource(uint32_t code) = 0;                      // 20
    virtual HRESULT GetAudioInputSource(uint32_t* code) = 0;                     // 21
    // Null and 0 load the default EDID.
    virtual HRESULT SetEdid(const uint8_t* bytes, uint32_t count) = 0;                 // 22
    virtual HRESULT GetEdid(uint8_t* bytes, uint32_t* count) = 0;                      // 23
    virtual HRESULT GetInputSpecificStatus(control::InputSpecificStatus* status) = 0;  // 24
    virtual HRESULT GetVideoSignalStatus(control::VideoSignalStatus* status) = 0;      // 25
    virtual HRESULT GetAudioSignalStatus(control::AudioSignalStatus* status) = 0;      // 26
    virtual HRESULT GetInfoFrameMask(uint32_t* mask) = 0;                              // 27
    // `packet` holds 31 bytes.
    virtual HRESULT GetInfoFrame(uint32_t slot, uint8_t* packet) = 0;                  // 28
    virtual HRESULT SetVideoInputAspect(uint32_t x, uint32_t y) = 0;                   // 29
    virtual HRESULT GetVideoInputAspect(uint32_t* x, uint32_t* y) = 0;                 // 30
    virtual HRESULT SetVideoInputColorFormat(uint32_t value) = 0;                      // 31
    virtual HRESULT GetVideoInputColorFormat(uint32_t* value) = 0;                     // 32
    virtual HRESULT SetVideoInputQuantization(uint32_t value) = 0;                     // 33
    virtual HRESULT GetVideoInputQuantization(uint32_t* value) = 0;                    // 34
    virtual HRESULT GetCaptureStreamStatus(control::StreamStatus* status) = 0;         // 35
    // Takes the same 49-byte record as SetCaptureProcessing, so the compiler cannot catch a mix-up
    // of the two; what separates them is the item number, 36 against 38.
    virtual HRESULT SetCaptureProcessingPreset(const VideoProcessingSettings* s) = 0;  // 36
    virtual HRESULT GetCaptureProcessingPreset(VideoProcessingSettings* s) = 0;        // 37
    // The record is sent whole. To change one field, start from the record that
    // GetCaptureProcessing returns rather than from a blank one.
    virtual HRESULT SetCaptureProcessing(const VideoProcessingSettings* s) = 0;        // 38
    virtual HRESULT GetCaptureProcessing(VideoProcessingSettings* s) = 0;              // 39
    virtual HRESULT SetCaptureOsdPreset(const OsdSettings* s) = 0;                     // 40
    virtual HRESULT GetCaptureOsdPreset(OsdSettings* s) = 0;                           // 41
    virtual HRESULT SetCaptureOsd(const OsdSettings* s) = 0;                           // 42
    virtual HRESULT GetCaptureOsd(OsdSettings* s) = 0;                                 // 43
    // Items 44 to 52 repeat the capture items 35 to 43 for the preview stream, in the same order
    // and with the same record types. A preview item is its capture item plus 9: 35 becomes 44 and
    // 43 becomes 52.
    virtual HRESULT GetPreviewStreamStatus(control::StreamStatus* status) = 0;         // 44
    virtual HRESULT SetPreviewProcessingPreset(const VideoProcessingSettings* s) = 0;  // 45
    virtual HRESULT GetPreviewProcessingPreset(VideoProcessingSettings* s) = 0;        // 46
    virtual HRESULT SetPreviewProcessing(const VideoProcessingSettings* s) = 0;        // 47
    virtual HRESULT GetPreviewProcessing(VideoProcessingSettings* s) = 0;              // 48
    virtual HRESULT SetPreviewOsdPreset(const OsdSettings* s) = 0;                     // 49
    virtual HRESULT GetPreviewOsdPreset(OsdSettings* s) = 0;                           // 50
    virtual HRESULT SetPreviewOsd(const OsdSettings* s) = 0;                           // 51
    virtual HRESULT GetPreviewOsd(OsdSettings* s) = 0;                                 // 52
    // Tenths of a degree Celsius.
    virtual HRESULT GetCoreTemperature(int32_t* tenths) = 0;  // 53
    virtual HRESULT SetAutoHAlign(Flag on) = 0;               // 54
    virtual HRESULT GetAutoHAlign(Flag* on) = 0;              // 55
    // 0 to 63; 255 adjusts once automatically.
    virtual HRESULT SetSamplingPhase(uint8_t phase) = 0;                    // 56
    virtual HRESULT GetSamplingPhase(uint8_t* phase) = 0;                   // 57
    virtual HRESULT SetAutoSamplingPhaseAdjust(Flag on) = 0;                // 58
    virtual HRESULT GetAutoSamplingPhaseAdjust(Flag* on) = 0;               // 59
    // Takes the record type that GetPreferredTimings fills, so an entry from that list can be
    // passed on unchanged. Vertical values are per field when interlaced: a 1080-line interlaced
    // picture has vActive 540.
    virtual HRESULT SelectTiming(const control::TimingRecord* timing) = 0;  // 60
    virtual HRESULT GetPreferredTimings(control::TimingRecord* timings,
                                        uint32_t* count) = 0;  // 61
    // All zero goes back to automatic.
    virtual HRESULT ApplyCustomTiming(const control::CustomTiming* timing) = 0;             // 62
    virtual HRESULT GetCustomTimingCount(uint32_t* count) = 0;                              // 63
    // Records are byte-packed at 27 bytes, so entry 1 starts at byte 27 and its frameDuration at
    // byte 31. Code that walks the array must not assume natural alignment.
    virtual HRESULT GetCustomTimings(control::CustomTiming* timings, uint32_t* count) = 0;  // 64
    virtual HRESULT SetCustomTimings(const control::CustomTiming* timings,
                                     uint32_t count) = 0;           // 65
    virtual HRESULT GetCustomResolutionCount(uint32_t* count) = 0;  // 66
    virtual HRESULT GetCustomResolutions(control::CustomResolution* resolutions,
                                         uint32_t* count) = 0;  // 67
    virtual HRESULT SetCustomResolutions(const control::CustomResolution* resolutions,
                                         uint32_t count) = 0;  // 68
    // Holds the place of item 69 in the table; without it, items 70 to 73 would each move up one
    // slot.
    virtual HRESULT Unused69() = 0;                            // 69
    // Succeed when the filter carries the HDMI, timing, OSD or video set.
    virtual HRESULT QueryHdmiSupport() = 0;    // 70
    // The result itself is the answer, as there is no output. Test it with Succeeded, since
    // S_FALSE is 1 and therefore counts as success.
    virtual HRESULT QueryTimingSupport() = 0;  // 71
    virtual HRESULT QueryOsdSupport() = 0;     // 72
    virtual HRESULT QueryVideoSupport() = 0;   // 73

  protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so
    // callers must use Release, and the destructor adds no entry to the virtual table.
    ~ICaptureExtension() = default;
};

}  // namespace ext
