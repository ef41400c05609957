// The audio capture blocks: the control block (interface format, sample clock, channel mask) and
// the engine that writes the audio ring in host memory. Nothing here sleeps or locks, so the
// capture reference count may call it under its spin lock.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

namespace AudioControlRegister {
inline constexpr ULONG kInit = 4;            // written 3 at start
inline constexpr ULONG kConfiguration = 16;  // 0 stops audio capture
inline constexpr ULONG kClockInteger = 24;
inline constexpr ULONG kClockFraction = 28;
inline constexpr ULONG kSource = 32;
inline constexpr ULONG kReserved44 = 44;
inline constexpr ULONG kUpperChannelMask = 48;  // channel mask bits 7..4
}  // namespace AudioControlRegister

namespace AudioEngineRegister {
inline constexpr ULONG kRun = 4;
inline constexpr ULONG kStatus = 8;     // write 2: acknowledge; read: bits 15..8 last block written
inline constexpr ULONG kGeometry = 12;  // (block bytes << 8) | (block count - 1)
inline constexpr ULONG kRingLow = 16;
inline constexpr ULONG kRingHigh = 20;
}  // namespace AudioEngineRegister

inline constexpr ULONG kAudioAcknowledge = 2;
inline constexpr ULONG kAudioBlockBytes = 6160;
inline constexpr ULONG kAudioBlockCount = 32;

// The audio interface as the input reports it.
struct AudioCaptureFormat {
    ULONG sampleRate = 0;
    UCHAR sourceSelector = 0;
    bool localClock = false;
    UCHAR formatCode = 0;  // 4 bits
    UCHAR parameter1 = 0;
    UCHAR parameter2 = 0;
    UCHAR parameter3 = 0;  // 5 bits
};

struct AudioRing {
    ULONGLONG busAddress = 0;
    ULONG blockBytes = kAudioBlockBytes;
    ULONG blockCount = kAudioBlockCount;
};

// The control block's configuration word (wide engines: 8 channels and 96 frames per block;
// others 4 channels and 192 frames).
ULONG AudioConfigurationWord(const AudioCaptureFormat& format, bool wideEngine);

// Start, once: the control block's fixed word.
void InitializeAudioControl(RegisterAccess* access);
// Programs the ring, runs the engine and configures the control block. The ring is programmed
// only when its geometry fits the engine (1 to 256 blocks of a non-zero multiple of 4 bytes below
// 16 MiB); otherwise STATUS_INVALID_PARAMETER is returned after the rest was done, so that the
// engine runs on the ring it had. A local clock at a sample rate of 0 leaves the sample clock as
// it was and also gives STATUS_INVALID_PARAMETER.
NTSTATUS StartAudioCapture(RegisterAccess* access, ULONG coreClockHz, bool wideEngine,
                           const AudioRing& ring, const AudioCaptureFormat& format);
void StopAudioCapture(RegisterAccess* access);

// Interrupt level. Block done: acknowledges it and returns the index of the block just written.
ULONG AcknowledgeAudioBlock(RegisterAccess* access);
// Capture stopped by the board.
void AcknowledgeAudioStopped(RegisterAccess* access);
