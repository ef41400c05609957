#include "driver/control/direct_audio_capture.h"

#include <cstring>

#include "driver/streaming/audio/audio_block.h"

namespace {
constexpr ULONG64 kEngineRestarted = 0x2000;
}  // namespace

DirectAudioCapture::DirectAudioCapture() {
    KeInitializeEvent(&restarted_, SynchronizationEvent, FALSE);
}

NTSTATUS DirectAudioCapture::Open(AudioHost* host, ULONG channel) {
    if (open_)
        return STATUS_SUCCESS;
    if (host == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    host_ = host;
    channel_ = channel;
    host_->AcquireCaptureEngine();
    open_ = true;
    readIndex_ = host_->AudioWriteIndex();
    KeClearEvent(&restarted_);
    subscriber_ = host_->Notifiers().Subscribe(channel_, kEngineRestarted, &restarted_);
    if (subscriber_ == nullptr) {
        Close();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DirectAudioCapture::Read(control::AudioFrame* frame) {
    if (!open_ || frame == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (KeWaitForSingleObject(&restarted_, Executive, KernelMode, FALSE, &zero) == STATUS_SUCCESS) {
        host_->Notifiers().TakeBits(channel_, subscriber_);
        readIndex_ = -1;  // the engine writes from block 0 again
    }
    const LONG newest = host_->AudioWriteIndex();
    const UCHAR* ring = host_->AudioRingMemory();
    if (newest < 0 || newest >= LONG{kAudioRingBlocks} || newest == readIndex_ || ring == nullptr)
        return STATUS_NO_MORE_ENTRIES;
    readIndex_ = (readIndex_ + 1) % LONG{kAudioRingBlocks};

    // Straight into the client's frame: a whole block does not belong on the stack.
    const UCHAR* slot = ring + ULONG(readIndex_) * sizeof(AudioBlock);
    ULONG header[kAudioBlockHeaderWords];
    std::memcpy(header, slot, sizeof(header));
    static_assert(sizeof(frame->samples) == kAudioBlockWords * sizeof(ULONG));
    std::memcpy(frame->samples, slot + sizeof(header), sizeof(frame->samples));
    frame->frames = control::kAudioRingFrames;
    frame->index = static_cast<uint32_t>(readIndex_);
    frame->firstWord = header[0];
    frame->compositeLayout = host_->WideAudioEngine() ? 1 : 0;
    frame->timestamp = uint64_t{header[2]} | uint64_t{header[3]} << 32;
    AudioSignalStatus status{};
    if (InputObject* input = host_->ChannelInput(channel_))
        input->GetAudioSignalStatus(&status);
    PrepareAudioWords(reinterpret_cast<ULONG*>(frame->samples), kAudioBlockWords,
                      WithEngineFormat(status, host_->CaptureEngineFormat()));
    return STATUS_SUCCESS;
}

void DirectAudioCapture::Close() {
    if (subscriber_ != nullptr) {
        host_->Notifiers().Unsubscribe(channel_, subscriber_);
        subscriber_ = nullptr;
    }
    if (open_) {
        host_->ReleaseCaptureEngine();
        open_ = false;
    }
}
