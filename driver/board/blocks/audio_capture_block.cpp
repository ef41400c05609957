/*
 * Starts, stops and acknowledges audio capture through two register blocks: an engine that fills a
 * ring in host memory, and a control block that selects the source, sample clock and format.
 * Starting sets the engine running before the non-zero configuration word goes to the control
 * block; stopping clears that word first and then halts the engine. No state is kept here between
 * calls.
 */
#include "driver/board/blocks/audio_capture_block.h"

#include "driver/board/models/board_info.h"

namespace {
// The geometry register holds the block size in bits 31..8 and the count minus one in bits 7..0,
// hence both limits: a larger size would lose its top bits in the shift.
constexpr ULONG kMaximumBlockBytes = 1u << 24;
constexpr ULONG kMaximumBlockCount = 256;
}  // namespace

ULONG AudioConfigurationWord(const AudioCaptureFormat& format, bool wideEngine) {
    const ULONG channelMask = wideEngine ? 0xFF : 0x0F;
    const ULONG framesPerBlock = wideEngine ? 96 : 192;
    ULONG word = 1;
    word |= format.localClock ? 1u << 1 : 0;
    word |= format.parameter1 != 0 ? 1u << 2 : 0;
    word |= format.parameter2 != 0 ? 1u << 3 : 0;
    word |= (ULONG{format.parameter3} & 0x1F) << 4;
    word |= (channelMask & 0xF) << 12;
    // 192 frames give 383 in this field, 96 frames give 191.
    word |= ((2 * framesPerBlock - 1) & 0xFFF) << 16;
    word |= (ULONG{format.formatCode} & 0xF) << 28;
    return word;
}

void InitializeAudioControl(RegisterAccess* access) {
    RegisterBlock(access, BlockBase::kAudioControl).Write(AudioControlRegister::kInit, 3);
}

NTSTATUS StartAudioCapture(RegisterAccess* access, ULONG coreClockHz, bool wideEngine,
                           const AudioRing& ring, const AudioCaptureFormat& format) {
    const RegisterBlock engine(access, BlockBase::kAudioEngine);
    const RegisterBlock control(access, BlockBase::kAudioControl);
    NTSTATUS status = STATUS_SUCCESS;

    if (ring.blockCount != 0 && ring.blockCount <= kMaximumBlockCount && ring.blockBytes != 0 &&
        ring.blockBytes % 4 == 0 && ring.blockBytes < kMaximumBlockBytes) {
        engine.Write(AudioEngineRegister::kRingLow, static_cast<ULONG>(ring.busAddress));
        engine.Write(AudioEngineRegister::kRingHigh, static_cast<ULONG>(ring.busAddress >> 32));
        engine.Write(AudioEngineRegister::kGeometry, ring.blockBytes << 8 | (ring.blockCount - 1));
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    engine.Write(AudioEngineRegister::kRun, 1);

    control.Write(AudioControlRegister::kSource, format.sourceSelector);
    if (format.localClock) {
        if (format.sampleRate == 0) {
            status = STATUS_INVALID_PARAMETER;
        } else {
            const ULONGLONG clock = coreClockHz == 0 ? kDefaultCoreClockHz : coreClockHz;
            // The divisor is clock / (2 * rate) with a 32-bit binary fraction. At 125 MHz and
            // 48000 Hz, d is 96000: the integer part is 1302, and the remainder 8000 gives the
            // fraction 357913941. The remainder is below 2^32, so the shift fits in 64 bits.
            const ULONGLONG d = 2ull * format.sampleRate;
            control.Write(AudioControlRegister::kClockInteger, static_cast<ULONG>(clock / d));
            control.Write(AudioControlRegister::kClockFraction,
                          static_cast<ULONG>(((clock % d) << 32) / d));
        }
    }
    const ULONG channelMask = wideEngine ? 0xFF : 0x0F;
    control.Write(AudioControlRegister::kReserved44, 0);
    control.Write(AudioControlRegister::kConfiguration, AudioConfigurationWord(format, wideEngine));
    // The configuration word has room for mask bits 3..0 only; the rest go here, 0xF for a wide
    // engine and 0 otherwise.
    control.Write(AudioControlRegister::kUpperChannelMask, channelMask >> 4);
    return status;
}

void StopAudioCapture(RegisterAccess* access) {
    RegisterBlock(access, BlockBase::kAudioControl).Write(AudioControlRegister::kConfiguration, 0);
    const RegisterBlock engine(access, BlockBase::kAudioEngine);
    engine.Write(AudioEngineRegister::kRun, 0);
    engine.Write(AudioEngineRegister::kStatus, kAudioAcknowledge);
}

ULONG AcknowledgeAudioBlock(RegisterAccess* access) {
    const RegisterBlock engine(access, BlockBase::kAudioEngine);
    engine.Write(AudioEngineRegister::kStatus, kAudioAcknowledge);
    // Read after the acknowledge, so this is the newest block by then.
    return (engine.Read16(AudioEngineRegister::kStatus) >> 8) & 0xFF;
}

void AcknowledgeAudioStopped(RegisterAccess* access) {
    RegisterBlock(access, BlockBase::kAudioControl).Write(AudioControlRegister::kConfiguration, 0);
    RegisterBlock(access, BlockBase::kAudioEngine).Write(AudioEngineRegister::kRun, 0);
}
