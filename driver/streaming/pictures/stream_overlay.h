// The overlay of one video stream: the stream's OSD picture made for the stream's output (its
// size and colour form, by the board's upload path, once per output format) with the boxes of its
// visible pixels scaled to the output; a client's overlay image placed over the stream; and the
// choice each frame makes of what to blend (the client's image while it has rectangles, else the
// OSD).
//
// One mutex serialises a frame (from choosing its overlay until its transfer has ended) against
// every change of the OSD's board picture and rectangles, so a frame never blends half a change.
// Callers that also hold their stream's own mutex take it first.
#pragma once

#include "driver/core/support/board_picture.h"
#include "driver/streaming/engine/run_transfer.h"
#include "driver/streaming/pictures/board_picture_file.h"
#include "driver/streaming/pictures/osd_picture.h"
#include "driver/streaming/pictures/overlay_images.h"
#include "platform/kernel/dispatcher.h"

// What the OSD is made for: the stream's output size and colour values (all 0 while the stream
// has no format).
struct OsdTarget {
    ULONG width = 0;
    ULONG height = 0;
    ULONG colourFormat = 0;
    ULONG quantizationRange = 0;
    ULONG saturationRange = 0;
    bool operator==(const OsdTarget&) const = default;
};

class StreamOverlay {
  public:
    StreamOverlay();
    ~StreamOverlay() {
        Release();
        DropClient();
    }
    StreamOverlay(const StreamOverlay&) = delete;
    StreamOverlay& operator=(const StreamOverlay&) = delete;

    // Takes a picture loaded beforehand (OsdPicture::Load, which reads a file and so runs
    // before any stream lock is taken) and makes it for `target`; on failure the stream has no
    // OSD and the failure is returned.
    NTSTATUS Install(const PictureLoadContext& context, OsdPicture& loaded,
                     const OsdTarget& target);
    // Makes the loaded picture again when it is drawn and `target` differs from what it was made
    // for; STATUS_INSUFFICIENT_RESOURCES when board memory runs out (the OSD is then not drawn).
    NTSTATUS Follow(const PictureLoadContext& context, const OsdTarget& target);
    // Frees the decoded pixels and the board picture: nothing is drawn.
    void Release();

    // Places a client's image of `images` with up to four rectangles (output pixels, ends
    // exclusive); a zero handle or count shows the OSD again. The handle the stream showed before
    // is returned, for its reference to be released.
    ULONG64 SetClient(OverlayImages* images, ULONG64 handle, const OverlayRectangle* rectangles,
                      ULONG count);

    // Takes the client's image away and releases the stream's reference on it.
    void DropClient();
    ULONG64 ClientImage();

    // Chooses the overlay of a frame `width` x `height` pixels. True when there is one:
    // `overlay` then names it (rectangles clipped to the output and to the image), and the mutex
    // stays held until EndFrame. False, with the mutex released, when there is none.
    bool SelectForFrame(TransferOverlay* overlay, ULONG width, ULONG height);
    void EndFrame();

    // Whether the OSD is drawn, and what it was last made for (for tests and status).
    bool Drawn();
    OsdTarget PreparedFor();

  private:
    NTSTATUS UploadLocked(const PictureLoadContext& context, const OsdTarget& target);

    KMUTEX mutex_{};
    OsdPicture picture_;
    BoardPicture board_;
    OverlayRectangle rectangles_[kMaximumOverlayRectangles] = {};
    ULONG count_ = 0;
    OsdTarget preparedFor_;

    OverlayImages* images_ = nullptr;
    ULONG64 clientImage_ = 0;
    OverlayRectangle clientRectangles_[kMaximumOverlayRectangles] = {};
    ULONG clientCount_ = 0;
    OverlayRectangle frameRectangles_[kMaximumOverlayRectangles] = {};  // the frame's, clipped
};
