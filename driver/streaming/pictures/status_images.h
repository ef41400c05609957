// The status pictures of a device: what a running video pin shows instead of a frame while its
// input has no signal (state 0), a signal the board cannot capture (1) or one it is still
// locking onto (2). The three PNG files installed with the driver are loaded into board memory at
// start and wake and freed at stop and sleep; a processing output scales the one the input's
// state selects to the pin's size and format.
#pragma once

#include "driver/streaming/pictures/board_picture_file.h"

inline constexpr ULONG kStatusImageCount = 3;

// The files, in the order of the states that select them.
extern const PCWSTR kStatusImagePaths[kStatusImageCount];

class StatusImages {
  public:
    StatusImages() = default;
    StatusImages(const StatusImages&) = delete;
    StatusImages& operator=(const StatusImages&) = delete;

    // Loads the no-signal, unsupported and locking pictures in this order. When any of them
    // fails, all three are freed and the result is STATUS_INSUFFICIENT_RESOURCES. PASSIVE_LEVEL.
    NTSTATUS Load(const PictureLoadContext& context);
    // Gives the three blocks back to the allocator (nothing for those not held).
    void Free();
    // The picture of an input state: 0, 1 or 2 when its picture is loaded; null otherwise
    // (state 3, locked, never selects one).
    const BoardPicture* Select(ULONG inputState) const;

  private:
    BoardPicture images_[kStatusImageCount];
};
