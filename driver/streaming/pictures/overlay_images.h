// The device's overlay images: pictures in board memory that clients create, fill and place over
// a stream's video through the control protocol. Each is known by a 64-bit handle that is unique
// in the driver and never reused, so a stale or forged handle finds nothing; each lives while it
// holds references (its creator's, other filters' and the streams' that show it) and its board
// memory goes back with the last one.
#pragma once

#include "driver/board/video/processing_output.h"
#include "driver/core/support/board_picture.h"
#include "platform/kernel/dispatcher.h"

// Where an image is, for a frame or an upload.
struct OverlayImageView {
    ULONG64 address = 0;
    ULONG pitch = 0;
    ULONG width = 0;
    ULONG height = 0;
};

// The rectangles of a client's record (`count` byte-packed {left, top, right, bottom} of 32 bits
// each, ends exclusive) into `out`; false for more than four, or one that is empty or negative.
bool OverlayRectanglesFrom(const UCHAR* records, ULONG count,
                           OverlayRectangle (&out)[kMaximumOverlayRectangles]);
// `in` clipped to a `width` x `height` output and to `image` (which lies over the output from its
// top-left corner) into `out`, the empty ones dropped; how many are left.
ULONG ClipOverlayRectangles(const OverlayRectangle* in, ULONG count, ULONG width, ULONG height,
                            const OverlayImageView& image,
                            OverlayRectangle (&out)[kMaximumOverlayRectangles]);

class OverlayImages {
  public:
    // Images the device holds at once, so that no client takes all of the board's memory
    // bookkeeping.
    static constexpr ULONG kCapacity = 64;

    OverlayImages();
    ~OverlayImages() { ReleaseAll(); }
    OverlayImages(const OverlayImages&) = delete;
    OverlayImages& operator=(const OverlayImages&) = delete;

    // A width x height image (4 bytes a pixel) with one reference. STATUS_INVALID_PARAMETER for a
    // zero side; STATUS_INSUFFICIENT_RESOURCES when the list is full or board memory runs out.
    NTSTATUS Create(RangeAllocator& memory, ULONG width, ULONG height, ULONG64* handle);
    // One more or one fewer reference; the count after the call. STATUS_INVALID_PARAMETER for a
    // handle that names no live image.
    NTSTATUS AddReference(ULONG64 handle, ULONG* count);
    NTSTATUS Release(ULONG64 handle, ULONG* count);
    // The image's place; false for a handle that names no live image. The view stays valid while
    // the caller holds a reference.
    bool Find(ULONG64 handle, OverlayImageView* view);
    // Frees every image (the device stops; its board memory is about to be reset).
    void ReleaseAll();

  private:
    struct Image {
        ULONG64 handle = 0;  // 0: the slot is free
        ULONG references = 0;
        BoardPicture picture;
    };
    Image* FindLocked(ULONG64 handle);

    KMUTEX mutex_{};
    Image images_[kCapacity];
    ULONG64 lastHandle_ = 0;
};
