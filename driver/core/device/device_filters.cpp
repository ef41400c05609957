// Start and stop steps of the device: the channels' filters, and the suspend and resume of the
// open video filters around a sleep.
#include "driver/core/device/capture_device.h"
#include "driver/core/filters/channel_filters.h"
#include "driver/core/support/ks_context.h"

namespace {

void ForEachVideoFilter(CaptureDevice& device, void (FilterContext::*operation)()) {
    ChannelFilterSet* set = device.ChannelFilters();
    if (set == nullptr)
        return;
    // Sleep and wake run with the device lock held, which walking the factories' filters needs.
    for (KSFILTERFACTORY* factory : set->videoFactory) {
        if (factory == nullptr)
            continue;
        for (PVOID child = KsGetFirstChild(factory); child != nullptr;
             child = KsGetNextSibling(child)) {
            if (FilterContext* context = FilterContextOf(static_cast<KSFILTER*>(child)))
                (context->*operation)();
        }
    }
}

}  // namespace

FilterPublisher CaptureDevice::Publisher() {
    return {ks_, board_, settings_, instance_, this, this, this};
}

NTSTATUS CaptureDevice::CreateChannelFilters() {
    // Channel 0's input list decides the crossbar and the closed-caption pin for every channel.
    return ::CreateChannelFilters(Publisher(), Input(0), &filters_);
}

void CaptureDevice::FreeChannelFilters() {
    ::FreeChannelFilters(Publisher(), &filters_);
}

void CaptureDevice::SuspendFilters() {
    ForEachVideoFilter(*this, &FilterContext::Suspend);
}

void CaptureDevice::ResumeFilters() {
    ForEachVideoFilter(*this, &FilterContext::Resume);
}
