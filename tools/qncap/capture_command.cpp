// `qncap capture`: plugs in the board, puts the source at the channel's input, then captures as an
// application would through the client API: opens the channel's video filter, negotiates the
// format on the capture (or preview) pin, runs it with buffers of the pin's framing, and writes
// what comes back (Y4M or raw frames, PNG snapshots, a CSV row per buffer). Several channels are
// captured at once, each on a thread of its own into files of its own; their sources start a
// quarter frame apart, and each channel's frame codes are checked to come from its own source.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/host/clock.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "shared/dropped_frames_detail.h"
#include "sim/video/frame_code.h"
#include "tools/qncap/audio_recorder.h"
#include "tools/qncap/caption_file.h"
#include "tools/qncap/capture_overlay.h"
#include "tools/qncap/capture_request.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/progress_bar.h"
#include "tools/qncap/stop_signal.h"

namespace qncap {
namespace {

using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;
namespace clk = plat::clock;

// Room for the stream header with the video frame information directly after it. It is passed with
// every buffer queued, and Take reads picture number and drop count from that second part.
constexpr ULONG kHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);

// A failure worth a message: exit status 2 for a request the board cannot serve, 1 for anything
// that went wrong on the way.
struct Failure {
    // Zero means no failure, so a default Failure, or "return {}", is success and "if (failure)"
    // tests for trouble. The value becomes the exit status of the command.
    int status = 0;
    std::string message;
    explicit operator bool() const { return status != 0; }
};

Failure Impossible(std::string message) {
    return Failure{2, std::move(message)};
}
// The code is added only when there is one to show. Its text takes 13 characters and a terminator,
// which fits the 16 bytes.
Failure Broken(std::string message, NTSTATUS status = STATUS_SUCCESS) {
    if (status != STATUS_SUCCESS) {
        char code[16];
        std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(status));
        message += code;
    }
    return Failure{1, std::move(message)};
}

// The pin's format for the request: the offered range of the format with the size and rate
// asked, intersected by the filter. RGB pictures are asked top-down.
Failure Negotiate(const Client& client, Handle filter, ULONG pinId, const CaptureRequest& r,
                  std::vector<uint8_t>* format) {
    // Picks the first range of the wanted subtype, checks size and rate here so that the message
    // can name the limit, then lets the filter build the final format.
    std::vector<std::vector<uint8_t>> ranges;
    NTSTATUS status = client.DataRanges(filter, pinId, &ranges);
    if (!NT_SUCCESS(status))
        return Broken("cannot read the pin's formats", status);
    const KS_DATARANGE_VIDEO* offered = nullptr;
    // Sized in advance and not grown afterwards, because offered points into it. The ranges arrive
    // as plain bytes and are copied out before their fields are read.
    std::vector<KS_DATARANGE_VIDEO> copies(ranges.size());
    for (size_t i = 0; i < ranges.size() && offered == nullptr; ++i) {
        // An entry too short to be a video range is skipped, not read past its end.
        if (ranges[i].size() < sizeof(KS_DATARANGE_VIDEO))
            continue;
        std::memcpy(&copies[i], ranges[i].data(), sizeof(KS_DATARANGE_VIDEO));
        if (copies[i].DataRange.SubFormat == r.format->subtype)
            offered = &copies[i];
    }
    if (offered == nullptr)
        return Impossible(std::string("the board does not offer ") + r.format->name +
                          " on this pin (see 'qncap formats')");
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = offered->ConfigCaps;
    const long w = static_cast<long>(r.width), h = static_cast<long>(r.height);
    // The limits are inclusive, and the step is counted from zero, not from the minimum: with a
    // step of 16, a width of 1920 passes and 1000 does not. A step of zero or less sets no
    // condition.
    const bool sizeFits = w >= caps.MinOutputSize.cx && w <= caps.MaxOutputSize.cx &&
                          h >= caps.MinOutputSize.cy && h <= caps.MaxOutputSize.cy &&
                          (caps.OutputGranularityX <= 0 || w % caps.OutputGranularityX == 0) &&
                          (caps.OutputGranularityY <= 0 || h % caps.OutputGranularityY == 0);
    const long long interval = FrameInterval(r.rate);
    // Intervals run opposite to rates: the longest interval is the slowest rate. They are in units
    // of 100 ns, so 50 frames a second is 200000.
    const bool rateFits = interval >= caps.MinFrameInterval && interval <= caps.MaxFrameInterval;
    char limits[160];
    std::snprintf(
        limits, sizeof limits, "%ldx%ld to %ldx%ld in steps of %ldx%ld",
        static_cast<long>(caps.MinOutputSize.cx), static_cast<long>(caps.MinOutputSize.cy),
        static_cast<long>(caps.MaxOutputSize.cx), static_cast<long>(caps.MaxOutputSize.cy),
        static_cast<long>(caps.OutputGranularityX), static_cast<long>(caps.OutputGranularityY));
    if (!sizeFits)
        return Impossible("the board cannot produce " + std::to_string(r.width) + "x" +
                          std::to_string(r.height) + " " + r.format->name + " (sizes " + limits +
                          ")");
    if (!rateFits)
        return Impossible("the board cannot deliver that frame rate in " +
                          std::string(r.format->name));

    std::vector<uint8_t> mine(sizeof(KS_DATARANGE_VIDEO));
    KS_DATARANGE_VIDEO range = *offered;
    range.VideoInfoHeader.bmiHeader.biWidth = static_cast<LONG>(r.width);
    // A negative height asks for the top line first, by the Windows bitmap convention: 1080 lines
    // of RGB are requested as -1080. YCbCr heights stay positive.
    range.VideoInfoHeader.bmiHeader.biHeight = r.format->layout == Layout::PackedRgb
                                                   ? -static_cast<LONG>(r.height)
                                                   : static_cast<LONG>(r.height);
    range.VideoInfoHeader.AvgTimePerFrame = interval;
    std::memcpy(mine.data(), &range, sizeof range);
    status = client.Intersect(filter, pinId, {mine}, format);
    // No match is a matter of the request and gives status 2; other errors give 1.
    if (status == STATUS_NO_MATCH)
        return Impossible("the board cannot produce that picture");
    if (!NT_SUCCESS(status))
        return Broken("the filter refused the format", status);
    return {};
}

struct Stats {
    unsigned long long buffers = 0;
    unsigned long long empty = 0;  // came back failed or without data
    DroppedFramesDetail lost{};    // the pin's counts, read after each buffer
    bool haveLost = false;
    // Source frames whose pictures never came: gaps in the frame codes of consecutive pictures
    // (the driver's drop count misses the pictures the board never captured).
    unsigned long long skipped = 0;
    std::optional<uint32_t> lastCounter;
    int64_t runStart = 0, lastCompletion = 0;
};

// The pin's dropped-frames property with what was lost and why; false when the driver does not
// answer it.
bool ReadLosses(const Client& client, Handle pin, DroppedFramesDetail* lost) {
    struct {
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S current;
        DroppedFramesDetail detail;
    } value{};
    ULONG returned = 0;
    const NTSTATUS status =
        client.Get(pin, PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT, &value,
                   sizeof value, &returned);
    if (!NT_SUCCESS(status) || returned < sizeof value)
        return false;
    *lost = value.detail;
    return true;
}

// Opens the CSV and writes its header. Null on failure.
FILE* OpenCsv(const std::string& path) {
    FILE* csv = std::fopen(path.c_str(), "w");
    if (csv == nullptr)
        return nullptr;
    std::fprintf(csv,
                 "# latency_100ns: when the buffer came back to qncap (platform clock) minus the "
                 "end of the frame's active picture at the input (the frame-start time in the "
                 "pattern's frame code, moved from the board's time base to the platform clock, "
                 "plus the duration of the active lines); empty when the picture carries no "
                 "readable frame code.\n");
    std::fprintf(csv,
                 "# late, empty_buffers, skipped_no_buffer, ring_overwritten, repeated: the pin's "
                 "counts (dropped-frames property) after the buffer came back: periods the driver "
                 "was too late for and buffers it returned empty (together the drop count), "
                 "frames due while no buffer was queued, input frames the board's ring overwrote "
                 "before a buffer took them, buffers that repeated the input frame before.\n");
    std::fprintf(csv,
                 "buffer,picture_number,drop_count,presentation_time_100ns,data_used,"
                 "frame_counter,frame_end_100ns,completion_100ns,latency_100ns,late,empty_buffers,"
                 "skipped_no_buffer,ring_overwritten,repeated\n");
    return csv;
}

// Time from a frame's start event to the end of its active picture.
int64_t ActiveDuration(const qn::sim::SignalTiming& t) {
    // Length of one line in 100 ns units. With 2200 clocks a line at 148.5 MHz it is 148.148, so
    // 1080 active lines last 160000, or 16 ms.
    const double line = static_cast<double>(t.HTotal()) * 1e7 / t.pixelClockHz;
    double duration = line * t.vActive;
    // The frame ends with the active lines of its second field. With 562 lines a field, 540 of
    // them active, that is 562 + 540 = 1102 lines after the start.
    if (t.interlaced)
        duration += line * t.VTotal();  // the second field follows a field period later
    return static_cast<int64_t>(std::llround(duration));
}

// One channel's files: the request's names, with "-ch<N>" before the extension when several
// channels are captured.
struct ChannelFiles {
    std::string out, csv;
    std::vector<Snapshot> snapshots;
    std::string captions;
};

std::string ChannelPath(const std::string& path, unsigned channel) {
    const size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = path.size();
    return path.substr(0, dot) + "-ch" + std::to_string(channel) + path.substr(dot);
}

ChannelFiles FilesOf(const CaptureRequest& r, unsigned channel) {
    ChannelFiles files{r.out, r.csv, r.snapshots, r.captions};
    if (r.channels.size() > 1) {
        files.out = ChannelPath(r.out, channel);
        if (!files.csv.empty())
            files.csv = ChannelPath(r.csv, channel);
        if (!files.captions.empty())
            files.captions = ChannelPath(r.captions, channel);
        for (Snapshot& s : files.snapshots)
            s.path = ChannelPath(s.path, channel);
    }
    return files;
}

// Where a channel's source started, to tell its frames from another source's: a frame code's
// time minus `frames` periods from the start is the same for every frame of one source.
struct SourceClock {
    int64_t start = 0;  // on the channel's board time base
    double period = 0;  // 100 ns units a frame
};

class Capture {
  public:
    Capture(const CaptureRequest& r, unsigned channel, size_t occurrence, Machine& machine,
            SourceClock source, bool showProgress)
        : r_(r),
          channel_(channel),
          occurrence_(occurrence),
          machine_(machine),
          files_(FilesOf(r, channel)),
          source_(source),
          showProgress_(showProgress) {}
    ~Capture() {
        if (csv_ != nullptr)
            std::fclose(csv_);
    }

    Failure Run();
    // Frames, drops and rates of the capture, on simulated and wall time, and every file written;
    // first a warning for each snapshot the capture ended before.
    void PrintSummary(FILE* to, double wallSeconds) const;
    unsigned Channel() const { return channel_; }
    // The frame codes read: how many, and the offset from the source's start they all share.
    unsigned long long CodesRead() const { return codes_; }
    double CodePhase() const { return phase_; }
    double SourcePeriod() const { return source_.period; }
    bool CodesAgree() const { return codesAgree_; }

  private:
    Failure OpenOutputs();
    Failure Stream(const Client& client, Handle pin);
    Failure Take(const Client& client, Handle pin, const CompletedBuffer& done);
    void CheckCode(uint32_t counter, uint64_t time);

    const CaptureRequest& r_;
    unsigned channel_;
    size_t occurrence_;  // among the devices serving a channel of this number
    Machine& machine_;
    ChannelFiles files_;
    SourceClock source_;
    bool showProgress_;
    std::vector<std::string> snapshotsWritten_;
    std::vector<std::string> snapshotsEmpty_;  // their buffers came back empty
    unsigned long long codes_ = 0;
    double phase_ = 0;
    bool codesAgree_ = true;
    CaptionCapture captions_;
    FrameFile out_;
    FILE* csv_ = nullptr;
    Stats stats_;
    // Board time minus platform time; Take subtracts it to bring a frame code's time onto the
    // platform clock.
    int64_t boardOffset_ = 0;
    int64_t activeDuration_ = 0;
    // Taken from the format the filter returned, not from the one asked for, since the two may
    // differ.
    bool bottomUp_ = false;
};

Failure Capture::OpenOutputs() {
    const std::string error =
        out_.Open(files_.out, *r_.format, r_.width, r_.height, r_.rate,
                  r_.outputKind == OutputKind::Raw, DriverColourForm(r_.height));
    if (!error.empty())
        return Broken(error);
    if (!files_.csv.empty()) {
        csv_ = OpenCsv(files_.csv);
        if (csv_ == nullptr)
            return Broken("cannot create " + files_.csv);
    }
    return {};
}

Failure Capture::Run() {
    const ChannelPlace place = *PlaceChannel(*r_.board, channel_);
    boardOffset_ = machine_.BoardTimeOffset(place.function);
    activeDuration_ = ActiveDuration(r_.source.timing);

    const Client& client = machine_.client();
    const std::vector<FilterEntry> filters = PublishedFilters();
    const FilterEntry* video = FindFilter(filters, FilterKind::Video, place.channel, occurrence_);
    if (video == nullptr)
        return Broken("channel " + std::to_string(channel_) + " has no video filter");
    Handle filter = 0;
    NTSTATUS status = client.OpenFilter(video->entry.link, &filter);
    if (!NT_SUCCESS(status))
        return Broken("cannot open the video filter", status);
    ULONG pinId = 0;
    Failure failure;
    if (!FindPin(client, filter, r_.preview ? PINNAME_VIDEO_PREVIEW : PINNAME_VIDEO_CAPTURE,
                 &pinId)) {
        failure = Impossible(std::string("the video filter has no ") +
                             (r_.preview ? "preview" : "capture") + " pin");
    }
    std::vector<uint8_t> format;
    if (!failure)
        failure = Negotiate(client, filter, pinId, r_, &format);
    Handle pin = 0;
    if (!failure) {
        status = client.CreatePin(filter, pinId, format.data(), format.size(), &pin);
        if (status == STATUS_NO_MATCH || status == STATUS_INVALID_PARAMETER)
            failure = Impossible("the board cannot produce that picture");
        else if (!NT_SUCCESS(status))
            failure = Broken("cannot create the pin", status);
    }
    if (!failure) {
        KS_DATAFORMAT_VIDEOINFOHEADER chosen;
        std::memcpy(&chosen, format.data(), std::min(format.size(), sizeof chosen));
        bottomUp_ =
            r_.format->layout == Layout::PackedRgb && chosen.VideoInfoHeader.bmiHeader.biHeight > 0;
        failure = OpenOutputs();
    }
    CaptureOverlay overlay;
    if (!failure && !r_.overlay.empty()) {
        const std::string error = overlay.Place(client, filter, r_);
        if (!error.empty())
            failure = Impossible(error);
    }
    if (!failure && !r_.captions.empty()) {
        const std::string error = captions_.Start(client, filter, clk::Now());
        if (!error.empty())
            failure = Impossible(error);
    }
    if (!failure)
        failure = Stream(client, pin);
    captions_.Poll(clk::Now());
    captions_.Stop();
    if (!failure && !files_.captions.empty() && !captions_.Write(files_.captions))
        failure = Broken("writing " + files_.captions + " failed");
    overlay.Remove(client, filter);
    if (pin != 0)
        client.Close(pin);
    client.Close(filter);
    return failure;
}

Failure Capture::Stream(const Client& client, Handle pin) {
    std::vector<uint8_t> framingBytes;
    ULONG count = 4;
    ULONG size = static_cast<ULONG>(PictureBytes(*r_.format, r_.width, r_.height));
    if (NT_SUCCESS(client.Framing(pin, &framingBytes)) &&
        framingBytes.size() >= sizeof(KSALLOCATOR_FRAMING_EX)) {
        KSALLOCATOR_FRAMING_EX framing;
        std::memcpy(&framing, framingBytes.data(), sizeof framing);
        count = std::max<ULONG>(framing.FramingItem[0].Frames, 2);
        size = std::max(size, framing.FramingItem[0].PhysicalRange.MaxFrameSize);
    }
    Handle clock = 0;
    if (NT_SUCCESS(client.CreateClock(&clock))) {
        client.SetClockState(clock, KSSTATE_RUN);
        client.SetPinClock(pin, clock);
    }
    // Buffers are taken from pause on.
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        const NTSTATUS status = client.SetState(pin, state);
        if (!NT_SUCCESS(status))
            return Broken("the pin did not start", status);
    }
    for (ULONG i = 0; i < count; ++i) {
        const NTSTATUS status = client.QueueBuffer(
            pin, plat::ks::client::BufferKind::ScatteredPages, size, kHeaderSize, nullptr);
        if (!NT_SUCCESS(status))
            return Broken("cannot queue buffers", status);
    }
    NTSTATUS running = client.SetState(pin, KSSTATE_RUN);
    if (!NT_SUCCESS(running))
        return Broken("the pin did not start", running);
    stats_.runStart = clk::Now();
    const int64_t target = r_.seconds ? static_cast<int64_t>(*r_.seconds * clk::kSecond) : 0;
    const int64_t wait = std::max<int64_t>(2 * clk::kSecond, 4 * FrameInterval(r_.rate));
    ProgressBar progress;
    Failure failure;
    // A stop signal ends the capture after the frame in hand: every file stays whole.
    for (;;) {
        CompletedBuffer done;
        const NTSTATUS status = client.WaitBuffer(pin, wait, &done);
        if (status == STATUS_TIMEOUT) {
            failure =
                Broken("no frame came back within " + std::to_string(wait / clk::kMillisecond) +
                       " ms (after " + std::to_string(stats_.buffers) + " frames)");
            break;
        }
        if (!NT_SUCCESS(status)) {
            failure = Broken("waiting for a frame failed", status);
            break;
        }
        failure = Take(client, pin, done);
        if (failure)
            break;
        captions_.Poll(clk::Now());
        const int64_t elapsed = stats_.lastCompletion - stats_.runStart;
        // A timed capture ends with the frame that completes nearest its end.
        const bool finished = r_.frames ? stats_.buffers >= *r_.frames
                                        : elapsed >= target - FrameInterval(r_.rate) / 2;
        if (showProgress_) {
            Progress p;
            p.frames = stats_.buffers;
            p.drops = stats_.lost.dropped;
            p.mediaSeconds = static_cast<double>(elapsed) / clk::kSecond;
            p.part = r_.frames
                         ? static_cast<double>(stats_.buffers) / static_cast<double>(*r_.frames)
                         : static_cast<double>(elapsed) / static_cast<double>(target);
            progress.Show(p);
        }
        if (finished || StopSignal() != 0)
            break;
        const NTSTATUS requeued = client.Requeue(pin, done, nullptr);
        if (!NT_SUCCESS(requeued)) {
            failure = Broken("cannot queue the buffer again", requeued);
            break;
        }
    }
    progress.Finish();
    client.SetState(pin, KSSTATE_PAUSE);
    client.SetState(pin, KSSTATE_STOP);
    if (clock != 0) {
        client.SetPinClock(pin, 0);
        client.Close(clock);
    }
    if (!out_.Close() && !failure)
        failure = Broken("writing " + files_.out + " failed");
    return failure;
}

Failure Capture::Take(const Client& client, Handle pin, const CompletedBuffer& done) {
    const int64_t now = clk::Now();
    stats_.lastCompletion = now;
    const unsigned long long index = stats_.buffers++;
    // Read in place: a frame is several megabytes.
    const std::span<const uint8_t> bytes = done.Filled();
    const KS_FRAME_INFO info = done.FrameInfo();
    stats_.haveLost = ReadLosses(client, pin, &stats_.lost);
    if (!NT_SUCCESS(done.status) || bytes.empty()) {
        ++stats_.empty;
    } else if (!out_.Write(bytes)) {
        return Broken("writing " + files_.out + " failed (frame " + std::to_string(index) + ", " +
                      std::to_string(bytes.size()) + " bytes)");
    }
    for (const Snapshot& s : files_.snapshots) {
        if (s.frame != index)
            continue;
        // A buffer that came back without a picture has nothing to show.
        if (bytes.empty()) {
            snapshotsEmpty_.push_back(s.path);
            continue;
        }
        const std::vector<uint8_t> rgb =
            ToRgb(*r_.format, r_.width, r_.height, bytes, bottomUp_, DriverColourForm(r_.height));
        const std::string error = WritePng(s.path, r_.width, r_.height, rgb);
        if (!error.empty())
            return Broken(error);
        snapshotsWritten_.push_back(s.path);
    }
    const bool checkCodes = r_.channels.size() > 1 && !bytes.empty();
    if (csv_ != nullptr || !bytes.empty()) {
        const BrightnessLine line =
            TopBrightnessLine(*r_.format, r_.width, r_.height, bytes, bottomUp_);
        const auto code = line.samples.empty()
                              ? std::nullopt
                              : qn::sim::DecodeFrameCode(line.samples.data(), line.samples.size(),
                                                         1, line.threshold);
        if (code && checkCodes)
            CheckCode(code->counter, code->time);
        if (code) {
            if (stats_.lastCounter && code->counter > *stats_.lastCounter + 1)
                stats_.skipped += code->counter - *stats_.lastCounter - 1;
            stats_.lastCounter = code->counter;
        }
        if (csv_ == nullptr)
            return {};
        const bool timed = (done.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
        std::fprintf(csv_, "%llu,%lld,%lld,", index,
                     done.HasFrameInfo() ? static_cast<long long>(info.PictureNumber) : -1LL,
                     done.HasFrameInfo() ? static_cast<long long>(info.DropCount) : -1LL);
        if (timed)
            std::fprintf(csv_, "%lld", static_cast<long long>(done.header.PresentationTime.Time));
        std::fprintf(csv_, ",%lu,", static_cast<unsigned long>(done.header.DataUsed));
        if (code) {
            const int64_t end = static_cast<int64_t>(code->time) - boardOffset_ + activeDuration_;
            std::fprintf(csv_, "%" PRIu32 ",%" PRId64 ",%" PRId64 ",%" PRId64, code->counter, end,
                         now, now - end);
        } else {
            std::fprintf(csv_, ",,%" PRId64 ",", now);
        }
        if (stats_.haveLost) {
            const DroppedFramesDetail& l = stats_.lost;
            std::fprintf(csv_, ",%llu,%llu,%llu,%llu,%llu\n",
                         static_cast<unsigned long long>(l.late),
                         static_cast<unsigned long long>(l.emptyBuffers),
                         static_cast<unsigned long long>(l.skippedNoBuffer),
                         static_cast<unsigned long long>(l.ringOverwritten),
                         static_cast<unsigned long long>(l.repeated));
        } else {
            std::fprintf(csv_, ",,,,,\n");
        }
        // Row by row, so that the file can be followed while the capture runs.
        std::fflush(csv_);
    }
    return {};
}

void Capture::CheckCode(uint32_t counter, uint64_t time) {
    const double phase =
        static_cast<double>(static_cast<int64_t>(time) - source_.start) - counter * source_.period;
    if (codes_++ == 0)
        phase_ = phase;
    // Frame starts fall on whole 100 ns units; a real clock also measures the start late.
    const double tolerance = clk::IsVirtual() ? 4.0 : source_.period / 100;
    if (std::abs(phase - phase_) > tolerance)
        codesAgree_ = false;
}

void Capture::PrintSummary(FILE* to, double wallSeconds) const {
    const std::string who =
        r_.channels.size() > 1 ? "channel " + std::to_string(channel_) + ": " : "";
    for (const Snapshot& s : files_.snapshots) {
        if (s.frame >= stats_.buffers)
            std::fprintf(stderr,
                         "qncap: %swarning: no snapshot %s: frame %llu never came (the "
                         "capture ended after %llu frames)\n",
                         who.c_str(), s.path.c_str(), s.frame, stats_.buffers);
        else if (std::find(snapshotsEmpty_.begin(), snapshotsEmpty_.end(), s.path) !=
                 snapshotsEmpty_.end())
            std::fprintf(stderr,
                         "qncap: %swarning: no snapshot %s: buffer %llu came back without a "
                         "picture\n",
                         who.c_str(), s.path.c_str(), s.frame);
    }
    const double simulated =
        static_cast<double>(stats_.lastCompletion - stats_.runStart) / clk::kSecond;
    const double rate = simulated > 0 ? static_cast<double>(stats_.buffers) / simulated : 0.0;
    const DroppedFramesDetail& l = stats_.lost;
    std::fprintf(
        to,
        "%scaptured %llu frame(s) of %s %ux%u, %llu dropped by the driver, %llu empty, %llu "
        "source frame(s) skipped (by frame code)\n",
        who.c_str(), stats_.buffers, r_.format->name, r_.width, r_.height,
        static_cast<unsigned long long>(l.dropped), stats_.empty, stats_.skipped);
    if (stats_.haveLost) {
        std::fprintf(to,
                     "lost: %llu late, %llu buffer(s) returned empty, %llu skipped for want of a "
                     "buffer, %llu input frame(s) overwritten in the board's ring, %llu "
                     "repeated\n",
                     static_cast<unsigned long long>(l.late),
                     static_cast<unsigned long long>(l.emptyBuffers),
                     static_cast<unsigned long long>(l.skippedNoBuffer),
                     static_cast<unsigned long long>(l.ringOverwritten),
                     static_cast<unsigned long long>(l.repeated));
    }
    std::fprintf(to, "%.3f s of %s time (%.2f frames a second), %.3f s wall time\n", simulated,
                 clk::IsVirtual() ? "simulated" : "real", rate, wallSeconds);
    const std::string kind =
        out_.IsY4m() ? "Y4M C" + Y4mChromaTag(*r_.format) + ", limited range" : "raw frames";
    std::string files =
        (files_.out == "-" ? std::string("standard output") : files_.out) + " (" + kind + ")";
    for (const std::string& path : snapshotsWritten_)
        files += ", " + path + " (snapshot)";
    if (!files_.csv.empty())
        files += ", " + files_.csv + " (CSV)";
    if (!files_.captions.empty())
        files += ", " + files_.captions + " (captions)";
    std::fprintf(to, "%swrote %s\n", who.c_str(), files.c_str());
}

// The board with the driver on every function a requested channel lives on, the sources attached
// (a quarter frame apart when there are several), and the captures.
struct Session {
    std::unique_ptr<Machine> machine;
    std::vector<std::unique_ptr<Capture>> captures;
};

Failure Prepare(const CaptureRequest& r, Session* session) {
    std::vector<size_t> functions;
    for (unsigned c : r.channels) {
        const size_t f = PlaceChannel(*r.board, c)->function;
        if (std::find(functions.begin(), functions.end(), f) == functions.end())
            functions.push_back(f);
    }
    std::string error;
    session->machine = Machine::Start(*r.board, functions, &error);
    if (!session->machine)
        return Broken(error);
    Machine& machine = *session->machine;
    if (r.lowLatency) {
        error = machine.EnableLowLatency(r.preview);
        if (!error.empty())
            return Broken(error);
    }
    const auto periodOf = [](const qn::sim::SignalTiming& t) {
        return static_cast<double>(t.HTotal()) * t.VTotal() * (t.interlaced ? 2 : 1) * 1e7 /
               t.pixelClockHz;
    };
    double period = periodOf(r.source.timing);
    for (size_t i = 0; i < r.channels.size(); ++i) {
        const std::vector<TimedSource>& timeline =
            r.channelTimelines.empty() ? r.timeline : r.channelTimelines[i];
        // Several channels are told apart by their sources' frame codes, which a timeline would
        // restart.
        if (r.channels.size() > 1 && timeline.size() > 1)
            return Impossible("a timeline of sources plays on one channel at a time");
        if (i > 0)
            clk::SleepFor(static_cast<int64_t>(period / 4));
        const auto plugged = std::find_if(timeline.begin(), timeline.end(),
                                          [](const TimedSource& t) { return t.source.present; });
        if (plugged == timeline.end())
            return Impossible("the source timeline never plugs a source in");
        period = periodOf(plugged->source.timing);
        const ChannelPlace place = *PlaceChannel(*r.board, r.channels[i]);
        error = machine.PlaySources(place, timeline);
        if (!error.empty())
            return Impossible(error);
        const SourceClock source{clk::Now() + machine.BoardTimeOffset(place.function), period};
        const size_t occurrence = static_cast<size_t>(
            std::find(functions.begin(), functions.end(), place.function) - functions.begin());
        // One progress line: the first channel's.
        session->captures.push_back(
            std::make_unique<Capture>(r, r.channels[i], occurrence, machine, source, i == 0));
    }
    return {};
}

// Runs every capture, each on a platform thread of its own; the first failure.
Failure RunAll(const CaptureRequest& r, const Session& session) {
    const size_t n = session.captures.size();
    if (n == 1)
        return session.captures[0]->Run();
    std::vector<Failure> failures(n);
    std::vector<KEVENT> finished(n);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        KeInitializeEvent(&finished[i], NotificationEvent, FALSE);
        threads.emplace_back([&, i] {
            clk::RegisterThread("qncap channel");
            failures[i] = session.captures[i]->Run();
            KeSetEvent(&finished[i], 0, FALSE);
        });
    }
    // Waiting on the platform lets the virtual clock run while the captures wait for frames.
    for (KEVENT& e : finished)
        KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr);
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < n; ++i) {
        if (failures[i]) {
            failures[i].message = "channel " + std::to_string(session.captures[i]->Channel()) +
                                  ": " + failures[i].message;
            return failures[i];
        }
    }
    // Every channel's frames carry its own source's codes: the same offset from the source's
    // start for all when the sources differ only in when they started. Sources of their own
    // each start their frames at their own offset, but a frame of another channel's source
    // would be a quarter frame or more away from it: each offset lies within a quarter frame
    // after its source's start.
    const Capture& first = *session.captures[0];
    for (const auto& c : session.captures) {
        // A capture stopped before its first coded picture has nothing to judge.
        if ((c->CodesRead() == 0 || first.CodesRead() == 0) && StopSignal() != 0)
            continue;
        const double tolerance = clk::IsVirtual() ? 4.0 : 1e7 / 6000;
        const bool phaseFits =
            r.channelTimelines.empty()
                ? std::abs(c->CodePhase() - first.CodePhase()) <= tolerance
                : c->CodePhase() >= -tolerance && c->CodePhase() < c->SourcePeriod() / 4;
        if (c->CodesRead() == 0 || !c->CodesAgree() || !phaseFits) {
            return Broken("channel " + std::to_string(c->Channel()) +
                          ": the pictures do not carry the frame codes of the channel's source");
        }
    }
    return {};
}

// The video captures with the first channel's audio recorded beside them, on a platform thread
// of its own, until the video is done.
Failure RunWithAudio(const CaptureRequest& r, const Session& session) {
    AudioRequest a;
    a.wav = r.audio;
    AudioRecorder recorder(session.machine->client(), a);
    const ChannelPlace place = *PlaceChannel(*r.board, r.channels[0]);
    if (const AudioFailure f = recorder.Open(place.channel))
        return Failure{f.status, f.message};
    std::atomic<bool> stop{false};
    AudioFailure audio;
    KEVENT finished;
    KeInitializeEvent(&finished, NotificationEvent, FALSE);
    std::thread thread([&] {
        clk::RegisterThread("qncap audio");
        audio = recorder.Run(&stop);
        KeSetEvent(&finished, 0, FALSE);
    });
    const Failure video = RunAll(r, session);
    stop = true;
    KeWaitForSingleObject(&finished, Executive, KernelMode, FALSE, nullptr);
    thread.join();
    if (video)
        return video;
    if (audio)
        return Failure{audio.status, audio.message};
    std::printf("%s: %llu audio frames at 48000 Hz, %llu discontinuities\n", r.audio.c_str(),
                static_cast<unsigned long long>(recorder.Frames()),
                static_cast<unsigned long long>(recorder.Discontinuities()));
    return {};
}

}  // namespace

int RunCapture(int argc, char** argv) {
    std::string error;
    const std::optional<CaptureRequest> request = ParseCaptureRequest(argc, argv, &error);
    if (!request) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return 2;
    }
    if (request->realtime)
        clk::UseRealClock();
    CatchStopSignals();
    clk::RegisterThread("qncap");
    const auto wallStart = std::chrono::steady_clock::now();
    Session session;
    CaptureRequest r = *request;
    // Audio beside the video: HDMI sources that say nothing of audio send 48 kHz stereo, SDI
    // ones a group of four channels at 48 kHz.
    if (!r.audio.empty()) {
        for (TimedSource& t : r.timeline) {
            SourceDescription& s = t.source;
            if (s.present && !s.sdi && !s.analog && !s.tv && s.link.audio.sampleRate == 0) {
                s.link.audio.sampleRate = 48000;
                s.link.audio.channels = 2;
            }
            if (s.sdi && s.sdi->audio.groups == 0) {
                s.sdi->audio.groups = 1;
                s.sdi->audio.sampleRate = 48000;
            }
        }
    }
    Failure failure = Prepare(r, &session);
    if (!failure && !r.audio.empty())
        failure = RunWithAudio(r, session);
    else if (!failure)
        failure = RunAll(r, session);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const std::string left = session.machine ? session.machine->Shutdown() : "";
    if (failure) {
        std::fprintf(stderr, "qncap: %s\n", failure.message.c_str());
        return failure.status;
    }
    // Pictures on standard output: the report goes to standard error.
    FILE* report = request->out == "-" ? stderr : stdout;
    const int stopped = StopSignal();
    if (stopped != 0)
        std::fprintf(report, "stopped by %s\n", stopped == SIGINT ? "SIGINT" : "SIGTERM");
    for (const auto& c : session.captures)
        c->PrintSummary(report, wall);
    if (!left.empty()) {
        std::fprintf(stderr, "qncap: the driver left behind:\n%s", left.c_str());
        return 1;
    }
    return stopped != 0 ? StoppedStatus(stopped) : 0;
}

}  // namespace qncap
