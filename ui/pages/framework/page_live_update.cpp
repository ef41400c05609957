#include "ui/pages/framework/page_live_update.h"

namespace ui {

bool PageLiveUpdate::Start(ext::ICaptureExtension& extension, IPageHost& host, uint64_t mask) {
    extension_ = &extension;
    host_ = &host;
    event_ = host.CreateEvent();
    if (event_ == 0)
        return false;
    uint64_t handle = 0;
    if (ext::Succeeded(extension.RegisterNotification(event_, mask, &handle)))
        handle_ = handle;
    return true;
}

uint64_t PageLiveUpdate::TakeBits() {
    if (event_ == 0 || !host_->TestEvent(event_))
        return 0;
    uint64_t bits = 0;
    if (handle_ == 0 || ext::Failed(extension_->GetNotificationStatus(handle_, &bits)))
        return 0;
    return bits;
}

void PageLiveUpdate::Stop() {
    // The subscription goes before its event, so the driver never holds an event that is gone.
    if (handle_ != 0) {
        extension_->UnregisterNotification(handle_);
        handle_ = 0;
    }
    if (event_ != 0) {
        host_->CloseEvent(event_);
        event_ = 0;
    }
}

}  // namespace ui
