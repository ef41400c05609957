/*
 * Checks and clips overlay rectangles, and keeps a fixed table of reference-counted overlay images
 * in board memory. A slot with handle 0 is free; Create fills one with a single reference,
 * AddReference and Release move the count, and the last Release frees the picture and the slot.
 * The table methods hold the mutex for their whole run, so a lookup and the change that follows it
 * cannot be split by another thread.
 */
#include "driver/streaming/pictures/overlay_images.h"

#include <cstring>

bool OverlayRectanglesFrom(const UCHAR* records, ULONG count,
                           OverlayRectangle (&out)[kMaximumOverlayRectangles]) {
    if (count > kMaximumOverlayRectangles || (count != 0 && records == nullptr))
        return false;
    for (ULONG i = 0; i < count; ++i) {
        LONG edge[4];  // left, top, right, bottom; copied out of the packed record
        std::memcpy(edge, records + i * sizeof(edge), sizeof(edge));
        // Rejects negative origins and empty or inverted boxes. Since right and bottom must exceed
        // a non-negative left and top, the casts below cannot wrap. Entries before a bad record
        // have already been written to `out`.
        if (edge[0] < 0 || edge[1] < 0 || edge[0] >= edge[2] || edge[1] >= edge[3])
            return false;
        out[i] = {static_cast<ULONG>(edge[0]), static_cast<ULONG>(edge[1]),
                  static_cast<ULONG>(edge[2]), static_cast<ULONG>(edge[3])};
    }
    return true;
}

ULONG ClipOverlayRectangles(const OverlayRectangle* in, ULONG count, ULONG width, ULONG height,
                            const OverlayImageView& image,
                            OverlayRectangle (&out)[kMaximumOverlayRectangles]) {
    // The limit is the smaller of the given area and the image. With width 1920 and an image 640
    // wide, a box from 600 to 700 is cut to 600 to 640, and one starting at 640 is dropped as
    // empty.
    const ULONG right = width < image.width ? width : image.width;
    const ULONG bottom = height < image.height ? height : image.height;
    ULONG kept = 0;
    for (ULONG i = 0; i < count && i < kMaximumOverlayRectangles; ++i) {
        OverlayRectangle r = in[i];
        r.right = r.right < right ? r.right : right;
        r.bottom = r.bottom < bottom ? r.bottom : bottom;
        if (r.left < r.right && r.top < r.bottom)
            out[kept++] = r;
    }
    return kept;
}

OverlayImages::OverlayImages() {
    KeInitializeMutex(&mutex_, 0);
}

// The caller must hold the mutex, and the pointer is good only while it does. Handle 0 is refused
// because free slots carry it and would match.
OverlayImages::Image* OverlayImages::FindLocked(ULONG64 handle) {
    if (handle == 0)
        return nullptr;
    for (Image& image : images_) {
        if (image.handle == handle)
            return &image;
    }
    return nullptr;
}

NTSTATUS OverlayImages::Create(RangeAllocator& memory, ULONG width, ULONG height, ULONG64* handle) {
    if (handle == nullptr || width == 0 || height == 0)
        return STATUS_INVALID_PARAMETER;
    *handle = 0;
    KMutexGuard guard(mutex_);
    Image* free = nullptr;
    for (Image& image : images_) {
        if (image.handle == 0) {
            free = &image;
            break;
        }
    }
    if (free == nullptr || !free->picture.Allocate(memory, width, height, width * 4))
        return STATUS_INSUFFICIENT_RESOURCES;
    // The handle is set only after the allocation succeeded, so a failed Create leaves the slot
    // free and the caller's handle 0.
    free->handle = ++lastHandle_;
    free->references = 1;
    *handle = free->handle;
    return STATUS_SUCCESS;
}

NTSTATUS OverlayImages::AddReference(ULONG64 handle, ULONG* count) {
    KMutexGuard guard(mutex_);
    Image* image = FindLocked(handle);
    // A count at its maximum is refused, since one more would wrap it to 0 while references are
    // still out.
    if (image == nullptr || image->references == 0xFFFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    ++image->references;
    if (count != nullptr)
        *count = image->references;
    return STATUS_SUCCESS;
}

NTSTATUS OverlayImages::Release(ULONG64 handle, ULONG* count) {
    KMutexGuard guard(mutex_);
    Image* image = FindLocked(handle);
    if (image == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG left = --image->references;
    if (left == 0) {
        image->picture.Free();
        image->handle = 0;
    }
    if (count != nullptr)
        *count = left;
    return STATUS_SUCCESS;
}

// Copies the picture's placement but takes no reference, so the address stays good only while the
// caller's own reference keeps the image alive.
bool OverlayImages::Find(ULONG64 handle, OverlayImageView* view) {
    KMutexGuard guard(mutex_);
    const Image* image = FindLocked(handle);
    if (image == nullptr || view == nullptr)
        return false;
    *view = {image->picture.Address(), image->picture.Stride(), image->picture.Width(),
             image->picture.Height()};
    return true;
}

// Frees the pictures whatever their counts, so handles still held elsewhere are no longer found.
// The handle counter is not reset, so the next image continues the numbering instead of reusing an
// old handle.
void OverlayImages::ReleaseAll() {
    KMutexGuard guard(mutex_);
    for (Image& image : images_) {
        image.picture.Free();
        image.handle = 0;
        image.references = 0;
    }
}
