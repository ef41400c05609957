// The analog-video crossbar of a channel with several video inputs. It carries no data: its
// input pins stand for the channel's video inputs (pin 0 turns automatic input scanning on, pin
// k selects input k - 1; a single input has pin 0 only) and its one output pin for the video
// decoder, whose medium is the video filter's analog-video-in pin. The route is not kept here:
// it is the "InputSourceScan" and "VideoInputSource" settings, changed through the device's
// service thread, so the crossbar and every other client always agree.
#pragma once

#include "driver/core/support/ks_context.h"
#include "driver/input/status/input_status.h"
#include "driver/streaming/crossbar/crossbar_host.h"
#include "driver/streaming/video/video_filter_descriptor.h"

// The medium set of the crossbar's input pins; its output pin has the analog-video medium set of
// the video filter's analog-video-in pin. Both carry the device instance number as their id.
inline constexpr GUID kCrossbarInputMediumSet =
    GuidFromText("98F7603F-F0B0-4802-A9D2-14C65E283273");

// The most video inputs a crossbar lists.
inline constexpr ULONG kCrossbarMaxSources = 16;

// Pin types reported for the crossbar's pins.
ULONG CrossbarPinTypeOf(InputSourceCode source);

class CrossbarFilter final : public FilterContext {
  public:
    // `mediumId` is the device instance number that the pins' mediums carry.
    CrossbarFilter(CrossbarHost* host, ULONG mediumId) : host_(host), mediumId_(mediumId) {}

    // Takes channel 0's list of video inputs (the list is fixed for the board).
    NTSTATUS Initialize(PIRP irp) override;
    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;

  private:
    ULONG InputPins() const { return sourceCount_ == 1 ? 1 : sourceCount_ + 1; }
    NTSTATUS Caps(const UCHAR* property, PVOID data);
    NTSTATUS PinInfo(const UCHAR* property, PVOID data);
    NTSTATUS CanRoute(const UCHAR* property, PVOID data);
    NTSTATUS GetRoute(const UCHAR* property, PVOID data);
    NTSTATUS SetRoute(PVOID data);

    CrossbarHost* host_;
    ULONG mediumId_;
    InputSourceCode sources_[kCrossbarMaxSources] = {};
    ULONG sourceCount_ = 0;
};

// The Create dispatch of a crossbar filter.
NTSTATUS CreateCrossbarFilter(KSFILTER* filter, PIRP irp, CrossbarHost* host, ULONG mediumId);
