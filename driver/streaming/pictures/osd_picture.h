// A stream's OSD picture as the file gave it: the PNG named by the stream's OSD settings, decoded
// into host memory (B, G, R, A), with the boxes that enclose its visible pixels.
//
// The processing output blends an overlay only inside at most four rectangles, so the picture is
// measured once when it is loaded: three ways of cutting it into four regions (quadrants, four
// vertical strips, four horizontal strips) each give the boxes of the visible pixels of their
// regions, and the way whose boxes cover the least area wins (quadrants first, then vertical
// strips when strictly smaller, then horizontal strips when strictly smaller than that).
#pragma once

#include "driver/board/video/processing_output.h"
#include "platform/kernel/status.h"
#include "shared/stream_settings.h"

// The smallest picture an OSD may be: its width after rounding down to a multiple of 4, and its
// height.
inline constexpr ULONG kOsdMinimumWidth = 176;
inline constexpr ULONG kOsdMinimumHeight = 120;
// Characters of the settings' path that are appended to the device prefix.
inline constexpr ULONG kOsdPathCharactersUsed = 248;

struct OpaqueRectangles {
    OverlayRectangle rectangles[kMaximumOverlayRectangles] = {};
    ULONG count = 0;
};

// The boxes (right and bottom exclusive) that together hold every pixel of the `width` x
// `height` picture whose alpha byte (each pixel's fourth) is not 0; none when no pixel is visible.
OpaqueRectangles FindOpaqueRectangles(const UCHAR* pixels, ULONG width, ULONG height, ULONG pitch);

class OsdPicture {
  public:
    OsdPicture() = default;
    ~OsdPicture() { Release(); }
    OsdPicture(const OsdPicture&) = delete;
    OsdPicture& operator=(const OsdPicture&) = delete;

    // Reads and decodes the file the settings name. STATUS_INVALID_PARAMETER for a file that
    // cannot be opened or read whole, or a picture narrower (after rounding its width down to a
    // multiple of 4) or lower than the minimum; STATUS_INVALID_IMAGE_FORMAT for a file that is
    // not a usable PNG; STATUS_INSUFFICIENT_RESOURCES when memory runs out. On failure the picture
    // holds nothing. PASSIVE_LEVEL.
    NTSTATUS Load(const OsdSettings& settings);
    void Release();
    // Takes what `other` holds (it then holds nothing), releasing what this one held.
    void TakeFrom(OsdPicture& other);

    bool Loaded() const { return pixels_ != nullptr; }
    UCHAR* Pixels() const { return pixels_; }
    ULONG WidthUsed() const { return widthUsed_; }
    ULONG Height() const { return height_; }
    ULONG Pitch() const { return pitch_; }
    const OpaqueRectangles& Visible() const { return visible_; }

  private:
    UCHAR* pixels_ = nullptr;  // from the PNG decoder
    ULONG widthUsed_ = 0;
    ULONG height_ = 0;
    ULONG pitch_ = 0;
    OpaqueRectangles visible_;
};
