// PageLiveUpdate: a page's subscription to the driver's change notifications. The page creates
// an auto-reset event, registers it with its mask, and at each timer tick tests the event
// without waiting; when it is signalled it reads the bits raised since the last read (several
// changes between two ticks arrive together).
#pragma once

#include <cstdint>

#include "shared/extension/capture_extension.h"
#include "ui/pages/framework/page_host.h"

namespace ui {

class PageLiveUpdate {
  public:
    // Creates the event and registers it; false when the event cannot be created (the page
    // then stays empty and never updates).
    bool Start(ext::ICaptureExtension& extension, IPageHost& host, uint64_t mask);
    // The bits raised since the last read, 0 when the event is not signalled or the read fails.
    uint64_t TakeBits();
    // Closes the event and unregisters the subscription.
    void Stop();

    uint64_t Handle() const { return handle_; }
    bool Running() const { return event_ != 0; }

  private:
    ext::ICaptureExtension* extension_ = nullptr;
    IPageHost* host_ = nullptr;
    EventHandle event_ = 0;
    uint64_t handle_ = 0;
};

}  // namespace ui
