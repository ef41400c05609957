/*
 * Routes register writes to the capture engines, the processing outputs and the upload window, and
 * lays out board memory between the channels. A write goes to the base class first; then a
 * channel's control register, an output's control or start register, or one of the block's own
 * registers triggers its action. For an upload, the lines handed over by transfer engine 2 gather
 * in uploadLines_, and TryUpload, called at the start and after each line, converts the picture
 * once all conditions hold.
 */
#include "sim/video/video_block.h"

#include <algorithm>

#include "sim/blocks/transfer_engine.h"

namespace qn::sim {

namespace {

// Channel 0 is a valid answer, so a miss is told apart by `found` and not by the returned number.
uint32_t ChannelOfControl(uint32_t offset, unsigned channels, bool* found) {
    for (unsigned c = 0; c < channels; ++c) {
        if (offset == ChannelCaptureBlock::ChannelOffset(c, CaptureEngine::kControl)) {
            *found = true;
            return c;
        }
    }
    *found = false;
    return 0;
}

}  // namespace

VideoBlock::VideoBlock(const Wiring& wiring, const BoardIdentity& identity, unsigned channels,
                       const TimeBase& timeBase, std::array<TransferEngineBlock*, 3> transfer)
    : ChannelCaptureBlock(wiring), memory_(identity.totalMemoryBytes), transfer_(transfer) {
    channels = std::clamp(channels, 1u, kChannels);
    const unsigned stores = std::min<uint32_t>(8, identity.frameStoresPerChannel);
    const uint64_t storeBytes = identity.frameStoreBytes;
    halfCopy_ = !identity.packedFrameLayout;
    for (unsigned c = 0; c < channels; ++c) {
        RingLayout layout;
        layout.stores = stores;
        layout.storeBytes = storeBytes;
        // With 2 channels of 4 stores of 16 MiB, channel 1's ring starts at 64 MiB and its
        // half-size copies at 128 + 4 x 4 = 144 MiB. The offsets depend on the clamped channel
        // count, so the clamp has to come before this loop.
        layout.base = static_cast<int64_t>(uint64_t{c} * stores * storeBytes);
        layout.halfCopy = halfCopy_;
        layout.halfStoreBytes = storeBytes / 4;
        layout.halfBase = static_cast<int64_t>(uint64_t{stores} * channels * storeBytes +
                                               uint64_t{c} * stores * (storeBytes / 4));
        capture_.push_back(
            std::make_unique<CaptureEngine>(c, *this, wiring, timeBase, memory_, layout));
    }
    for (unsigned u = 0; u < 2; ++u) {
        // Outputs 0 and 1 feed the transfer engines of the same index, where there is one. Engine
        // 2 runs the other way and gets its sink only when an upload starts.
        outputs_[u] = std::make_unique<ProcessingOutput>(u, *this, wiring, memory_, transfer_[u]);
        outputs_[u]->OnStripeConsumed([this, u] { RaiseEvents(0, kOutputProgressEvent << u); });
        if (transfer_[u] != nullptr)
            transfer_[u]->AttachSource(outputs_[u].get());
    }
}

// The transfer engines go first when a function is taken apart; they never call back on the way.
VideoBlock::~VideoBlock() = default;

uint32_t VideoBlock::Read(uint32_t offset) {
    if (offset == kCapabilities)
        return kCapTwoOutputs | (halfCopy_ ? 0 : kCapNoHalfCopy);
    return ChannelCaptureBlock::Read(offset);
}

void VideoBlock::Write(uint32_t offset, uint32_t value) {
    // The base class gets the value before anything below reacts to it; TryUpload later takes the
    // window's registers back through Get.
    ChannelCaptureBlock::Write(offset, value);
    bool control = false;
    const uint32_t channel = ChannelOfControl(offset, ChannelCount(), &control);
    if (control) {
        capture_[channel]->ControlWritten(value);
        return;
    }
    for (unsigned u = 0; u < 2; ++u) {
        const uint32_t base = ProcessingOutput::kStride * u;
        if (offset == base + ProcessingOutput::kControl)
            outputs_[u]->ControlWritten();
        else if (offset == base + ProcessingOutput::kStart && (value & 1) != 0)
            outputs_[u]->Start();
    }
    switch (offset) {
        case kFillOnlySet:
        case kFillOnlyClear:
            for (unsigned u = 0; u < 2; ++u) {
                // A zero bit leaves its output as it was: 0x80000000 touches output 1 alone.
                if ((value >> (30 + u) & 1) != 0)
                    outputs_[u]->SetFillOnly(offset == kFillOnlySet);
            }
            return;
        case kUploadMode:
            // Entering or leaving upload mode forgets what an earlier upload left; transfer
            // engine 2 waits again until a window opens.
            uploadLines_.clear();
            uploadStarted_ = false;
            if (transfer_[2] != nullptr)
                transfer_[2]->AttachSink(nullptr);
            return;
        case kUploadStart:
            if ((value & 1) != 0) {
                // Set before the sink is attached, because Line calls TryUpload, which does
                // nothing until this flag is up.
                uploadStarted_ = true;
                // The open window takes what engine 2 reads (it waits until then).
                if (transfer_[2] != nullptr)
                    transfer_[2]->AttachSink(&uploadSink_);
                TryUpload();
            }
            return;
        default:
            return;
    }
}

void VideoBlock::AttachSource(unsigned channel, std::shared_ptr<SignalSource> source) {
    if (channel < capture_.size())
        capture_[channel]->Attach(std::move(source));
}

void VideoBlock::UploadSink::Line(std::span<const uint8_t> bytes) {
    // The bytes are copied because the span is only a view of them, and the picture is converted
    // after its last line.
    block_.uploadLines_.emplace_back(bytes.begin(), bytes.end());
    block_.TryUpload();
}

void VideoBlock::TryUpload() {
    if (!uploadStarted_ || Get(kUploadMode) != 1)
        return;
    ProcessingOutput* output = nullptr;
    for (auto& o : outputs_) {
        if (o->UploadMode())
            output = o.get();
    }
    if (output == nullptr)
        return;
    const uint32_t size =
        Get(ProcessingOutput::kStride * output->Index() + ProcessingOutput::kSourceSize);
    // The upper half holds lines - 1, so 1079 there means waiting for 1080 lines.
    if (uploadLines_.size() < (size >> 16) + 1)
        return;  // the rest of the picture is still on its way
    const uint32_t window = Get(kUploadSize);
    // Cleared first, so one start gives at most one conversion.
    uploadStarted_ = false;
    if (output->Upload(uploadLines_, Get(kUploadAddress), static_cast<int32_t>(Get(kUploadPitch)),
                       window & 0xFFFF, (window >> 16) + 1)) {
        ++uploads_;
    }
    uploadLines_.clear();
    // Raised whether or not Upload succeeded; only the uploads_ count tells the two apart.
    RaiseEvents(0, kUploadDoneEvent);
}

void VideoBlock::SetPixelWork(bool on) {
    for (auto& engine : capture_)
        engine->SetPixelWork(on);
    for (auto& output : outputs_)
        output->SetPixelWork(on);
}

}  // namespace qn::sim
