#include "driver/streaming/pictures/status_images.h"

const PCWSTR kStatusImagePaths[kStatusImageCount] = {
    u"\\SystemRoot\\Lumenvector\\NoSignal.png",
    u"\\SystemRoot\\Lumenvector\\Unsupported.png",
    u"\\SystemRoot\\Lumenvector\\Locking.png",
};

NTSTATUS StatusImages::Load(const PictureLoadContext& context) {
    for (ULONG i = 0; i < kStatusImageCount; ++i) {
        if (!NT_SUCCESS(LoadBoardPicture(context, kStatusImagePaths[i], &images_[i]))) {
            Free();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

void StatusImages::Free() {
    for (BoardPicture& image : images_)
        image.Free();
}

const BoardPicture* StatusImages::Select(ULONG inputState) const {
    if (inputState >= kStatusImageCount || !images_[inputState].HasBlock())
        return nullptr;
    return &images_[inputState];
}
