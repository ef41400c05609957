/*
 * Negotiates 16-bit PCM with a channel's audio filter, streams from its pin and writes the sound
 * to a WAV file, with an optional CSV line per buffer. Open must succeed before Run is called: it
 * leaves the filter and pin handles and the open files in the fields that Run works on. Run queues
 * a fixed set of buffers and sends each one back to the pin after its contents are written.
 * Failures return at once without tidying up, since the destructor releases whatever is still
 * open.
 */
#include "tools/qncap/audio_recorder.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/ks/framing.h"
#include "platform/ks/media_audio.h"
#include "tools/qncap/device_view.h"

namespace qncap {

namespace {
using plat::ks::client::CompletedBuffer;
namespace clk = plat::clock;

constexpr ULONG kCapturePin = 0;
// At the fallback size of 10 ms a buffer, 16 of them let the writer fall 160 ms behind before the
// pin has none left to fill.
constexpr int kBuffers = 16;

AudioFailure Impossible(std::string message) {
    return {2, std::move(message)};
}
// The code is appended only for a failing status, so file errors, which pass none, show just the
// message. The text takes 13 characters and its terminator, within the 16.
AudioFailure Broken(std::string message, NTSTATUS status = STATUS_SUCCESS) {
    if (status != STATUS_SUCCESS) {
        char code[16];
        std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(status));
        message += code;
    }
    return {1, std::move(message)};
}
}  // namespace

AudioRecorder::~AudioRecorder() {
    Close();
}

// The pin is stopped and closed before the filter it was made on. Each field is cleared once
// released, so fields that were never set, or that Run has already cleared, are passed over.
void AudioRecorder::Close() {
    if (pin_ != 0) {
        client_.SetState(pin_, KSSTATE_STOP);
        client_.Close(pin_);
        pin_ = 0;
    }
    if (filter_ != 0) {
        client_.Close(filter_);
        filter_ = 0;
    }
    if (csv_ != nullptr) {
        std::fclose(csv_);
        csv_ = nullptr;
    }
}

AudioFailure AudioRecorder::Open(unsigned channel, size_t occurrence) {
    const std::vector<FilterEntry> filters = PublishedFilters();
    const FilterEntry* audio = FindFilter(filters, FilterKind::Audio, channel, occurrence);
    if (audio == nullptr)
        return Impossible("channel " + std::to_string(channel) + " has no audio filter");
    NTSTATUS status = client_.OpenFilter(audio->entry.link, &filter_);
    if (!NT_SUCCESS(status))
        return Broken("cannot open the audio filter", status);

    KSDATARANGE_AUDIO caller{};
    caller.DataRange.FormatSize = sizeof(caller);
    caller.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // Equal minimum and maximum pin the sample size and the rate to one value, but the channel
    // count can only be given as an upper limit. The filter may therefore answer with fewer
    // channels, which is why the chosen format is checked below.
    caller.MaximumChannels = r_.channels;
    caller.MinimumBitsPerSample = caller.MaximumBitsPerSample = 16;
    caller.MinimumSampleFrequency = caller.MaximumSampleFrequency = r_.rate;
    std::vector<uint8_t> range(sizeof(caller));
    std::memcpy(range.data(), &caller, sizeof(caller));
    std::vector<uint8_t> format;
    status = client_.Intersect(filter_, kCapturePin, {range}, &format);
    if (status == STATUS_NO_MATCH)
        return Impossible("the audio pin cannot deliver " + std::to_string(r_.channels) +
                          " channels at " + std::to_string(r_.rate) + " Hz");
    // The size is checked before the copy into the structure. A format that is too short with a
    // successful status is reported without a code.
    if (!NT_SUCCESS(status) || format.size() < sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE))
        return Broken("the audio filter offers no format", status);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE chosen;
    std::memcpy(&chosen, format.data(), sizeof(chosen));
    if (chosen.WaveFormatExt.Format.nChannels != r_.channels)
        return Impossible("the audio pin cannot deliver " + std::to_string(r_.channels) +
                          " channels");
    // The pin is made with the bytes the filter returned, not with a format rebuilt here. Either
    // of the two statuses below counts as a refusal of the request, hence status 2.
    status = client_.CreatePin(filter_, kCapturePin, format.data(), format.size(), &pin_);
    if (status == STATUS_NO_MATCH || status == STATUS_INVALID_PARAMETER)
        return Impossible("the audio pin refuses that format");
    if (!NT_SUCCESS(status))
        return Broken("cannot create the audio pin", status);

    if (!wav_.Open(r_.wav, r_.rate, r_.channels, chosen.WaveFormatExt.dwChannelMask))
        return Broken("cannot write " + r_.wav);
    if (!r_.csv.empty()) {
        csv_ = std::fopen(r_.csv.c_str(), "w");
        if (csv_ == nullptr)
            return Broken("cannot write " + r_.csv);
        std::fprintf(csv_, "buffer,bytes,time,numerator,denominator,duration,discontinuity\n");
    }
    return {};
}

AudioFailure AudioRecorder::Run(const std::atomic<bool>* stop) {
    std::vector<uint8_t> framing;
    // Fallback of 10 ms of 16-bit samples: 48000 / 100 * 2 channels * 2 bytes = 1920 bytes. The
    // pin's own maximum frame size replaces it when the pin states one other than zero.
    ULONG size = r_.rate / 100 * r_.channels * 2;
    if (NT_SUCCESS(client_.Framing(pin_, &framing)) &&
        framing.size() >= sizeof(KSALLOCATOR_FRAMING_EX)) {
        KSALLOCATOR_FRAMING_EX f;
        std::memcpy(&f, framing.data(), sizeof(f));
        if (f.FramingItem[0].FramingRange.Range.MaxFrameSize != 0)
            size = f.FramingItem[0].FramingRange.Range.MaxFrameSize;
    }
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        const NTSTATUS status = client_.SetState(pin_, s);
        if (!NT_SUCCESS(status))
            return Broken("the audio pin does not start", status);
    }
    // The buffers are queued while the pin is paused, so they are waiting when it starts to run.
    for (int i = 0; i < kBuffers; ++i) {
        uint64_t id = 0;
        const NTSTATUS status = client_.QueueBuffer(
            pin_, plat::ks::client::BufferKind::ScatteredPages, size, sizeof(KSSTREAM_HEADER), &id);
        if (!NT_SUCCESS(status))
            return Broken("cannot queue audio buffers", status);
    }
    NTSTATUS status = client_.SetState(pin_, KSSTATE_RUN);
    if (!NT_SUCCESS(status))
        return Broken("the audio pin does not run", status);
    const uint64_t frameBytes = uint64_t{r_.channels} * 2;
    while ((r_.frames == 0 || frames_ < r_.frames) && (stop == nullptr || !stop->load())) {
        CompletedBuffer done;
        status = client_.WaitBuffer(pin_, 100 * clk::kMillisecond, &done);
        // A timeout is no error. It brings the loop back to its condition, so a stop request is
        // noticed within about 100 ms even when no audio arrives.
        if (status == STATUS_TIMEOUT)
            continue;
        if (!NT_SUCCESS(status))
            return Broken("the audio pin failed", status);
        const auto filled = done.Filled();
        // Only whole sample frames are kept: with 4 bytes a frame, 1923 bytes become 1920. The
        // last buffer is then cut to the frames still wanted; the loop condition keeps that
        // subtraction from going below zero.
        uint64_t bytes = filled.size() - filled.size() % frameBytes;
        if (r_.frames != 0)
            bytes = std::min(bytes, (r_.frames - frames_) * frameBytes);
        if (!wav_.Append(filled.data(), bytes))
            return Broken("writing " + r_.wav + " failed");
        const bool gap =
            (done.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0;
        // The CSV shows the byte count the driver reported, before any trimming, and numbers the
        // buffers from 0.
        if (csv_ != nullptr) {
            std::fprintf(
                csv_, "%" PRIu64 ",%u,%lld,%u,%u,%lld,%d\n", buffers_, done.header.DataUsed,
                static_cast<long long>(done.header.PresentationTime.Time),
                done.header.PresentationTime.Numerator, done.header.PresentationTime.Denominator,
                static_cast<long long>(done.header.Duration), gap ? 1 : 0);
        }
        frames_ += bytes / frameBytes;
        ++buffers_;
        // The buffer has already been counted, so a flag on the very first one, where nothing came
        // before, is left out of the total. The CSV still shows it.
        discontinuities_ += gap && buffers_ > 1 ? 1 : 0;
        uint64_t id = 0;
        // From here the driver may fill the buffer again, so its data and header must have been
        // used by now.
        status = client_.Requeue(pin_, done, &id);
        if (!NT_SUCCESS(status))
            return Broken("cannot requeue an audio buffer", status);
    }
    client_.SetState(pin_, KSSTATE_STOP);
    if (!wav_.Close())
        return Broken("writing " + r_.wav + " failed");
    // fclose gives up the stream even when it fails, so the pointer is cleared on both paths;
    // otherwise the destructor would close it a second time.
    if (csv_ != nullptr && std::fclose(csv_) != 0) {
        csv_ = nullptr;
        return Broken("writing " + r_.csv + " failed");
    }
    csv_ = nullptr;
    return {};
}

}  // namespace qncap
