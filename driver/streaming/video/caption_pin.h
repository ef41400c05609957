// The closed-caption pin of a video filter: Line 21 byte pairs or the driver's own caption
// packets, from the device's first channel.
#pragma once

#include "driver/core/support/ks_context.h"

// Major format and subtype of the driver's caption packets.
inline constexpr GUID kCaptionPacketFormat = GuidFromText("4A45B931-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr GUID kCaptionPacketSubtype = GuidFromText("4A45B932-FF5C-42AA-A5A2-43771B93EBEF");
inline constexpr ULONG kCaptionFrameBytes = 260;

class CaptionPinContext final : public PinContext {
  public:
    explicit CaptionPinContext(KSPIN* pin) : pin_(pin) {}
    NTSTATUS Initialize(PIRP irp) override;
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS SetDataFormat(const KSDATARANGE* range) override;
    bool LineTwentyOne() const { return line21_; }

  private:
    KSPIN* pin_;
    bool line21_ = false;
};

// Whether a format is one the caption pin takes; `line21` tells which.
NTSTATUS CheckCaptionFormat(const KSDATAFORMAT* format, bool* line21);

KSPIN_DESCRIPTOR_EX CaptionPinDescriptor();
