// qncap audio: captures a channel's audio into a WAV file through the audio filter's pin, as an
// application would, from a simulated source that sends audio.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/kernel/host/clock.h"
#include "tools/qncap/audio_recorder.h"
#include "tools/qncap/command_line.h"
#include "tools/qncap/commands.h"
#include "tools/qncap/machine.h"

namespace qncap {

namespace {
namespace clk = plat::clock;

// Status 2 matches the one AudioFailure carries for a request the pin cannot serve, which leaves 1
// for things that break while running.
int Usage(const std::string& message) {
    std::fprintf(stderr, "qncap audio: %s\n", message.c_str());
    return 2;
}
}  // namespace

int RunAudio(int argc, char** argv) {
    std::string error;
    const auto line = CommandLine::Parse(
        argc, argv,
        {"board", "source", "rate", "channels", "seconds", "frames", "out", "csv", "channel"},
        {"realtime"}, &error);
    if (!line)
        return Usage(error);
    const std::string* board = line->Value("board");
    const std::string* sourceText = line->Value("source");
    const std::string* out = line->Value("out");
    if (board == nullptr || sourceText == nullptr || out == nullptr)
        return Usage("--board, --source and --out are needed");
    const auto boards = SelectBoards(board, &error);
    // An empty error here means the selection came to some other number than one without a message
    // of its own, so one is supplied.
    if (boards.size() != 1)
        return Usage(error.empty() ? "--board names one board" : error);
    std::optional<SourceDescription> source = ParseSource(*sourceText, &error);
    if (!source)
        return Usage(error);
    // An HDMI source without an audio option sends 48 kHz stereo, an SDI one a group of four
    // channels at 48 kHz.
    if (source->present && !source->sdi && !source->analog && source->link.audio.sampleRate == 0) {
        source->link.audio.sampleRate = 48000;
        source->link.audio.channels = 2;
    }
    if (source->sdi && source->sdi->audio.groups == 0) {
        source->sdi->audio.groups = 1;
        source->sdi->audio.sampleRate = 48000;
    }

    AudioRequest request;
    request.wav = *out;
    if (const std::string* csv = line->Value("csv"))
        request.csv = *csv;
    unsigned long long value = 0;
    if (const std::string* rate = line->Value("rate")) {
        if (!ParseNumber(*rate, 1, 1000000, &value))
            return Usage("--rate takes a rate in Hz");
        request.rate = static_cast<unsigned>(value);
    }
    if (const std::string* channels = line->Value("channels")) {
        if (!ParseNumber(*channels, 1, 64, &value))
            return Usage("--channels takes a channel count");
        request.channels = static_cast<unsigned>(value);
    }
    const std::string* seconds = line->Value("seconds");
    const std::string* frames = line->Value("frames");
    // Comparing the two null tests rejects both cases at once: neither option given, or both.
    if ((seconds == nullptr) == (frames == nullptr))
        return Usage("one of --seconds and --frames is needed");
    if (frames != nullptr) {
        // Zero is refused because the recorder takes 0 frames as "until stopped", and no stop flag
        // is passed to Run below. The upper bound keeps the byte arithmetic small: 2^40 frames of
        // 64 channels at 2 bytes are 2^47 bytes.
        if (!ParseNumber(*frames, 1, 1ull << 40, &value))
            return Usage("--frames takes a count of sample frames");
        request.frames = value;
    } else {
        if (!ParseNumber(*seconds, 1, 86400, &value))
            return Usage("--seconds takes whole seconds");
        // This needs the rate parsed above, or its default: 10 seconds at 48000 Hz become 480000
        // frames. The largest product, 86400 times 1000000, fits easily in 64 bits.
        request.frames = value * request.rate;
    }
    unsigned channel = 0;
    if (const std::string* c = line->Value("channel")) {
        if (!ParseNumber(*c, 0, 63, &value))
            return Usage("--channel takes a channel number");
        channel = static_cast<unsigned>(value);
    }
    // The channel number counts over the whole board; the place splits it into the PCI function to
    // start and the channel number to open on it.
    const std::optional<ChannelPlace> place = PlaceChannel(*boards[0], channel);
    if (!place)
        return Usage("the board has no channel " + std::to_string(channel));

    // The clock is picked before this thread registers with it and before the machine starts.
    if (line->Has("realtime"))
        clk::UseRealClock();
    clk::RegisterThread("qncap");
    auto machine = Machine::Start(*boards[0], place->function, &error);
    if (!machine) {
        std::fprintf(stderr, "qncap: %s\n", error.c_str());
        return 1;
    }
    {
        // Only the audio is captured: the model need not draw pictures.
        std::lock_guard lock(machine->system().board().model().Lock());
        machine->system().board().function(place->function).Video().SetPixelWork(false);
    }
    // A source that cannot be attached does not return at once. It becomes a failure that skips
    // Open and Run, so that the machine is still shut down below.
    error = machine->AttachSource(*place, *source);
    AudioFailure failure;
    if (!error.empty())
        failure = {2, error};
    uint64_t got = 0, buffers = 0, gaps = 0;
    {
        // The recorder lives in its own scope so that its destructor closes the pin and the filter
        // before Shutdown looks for what the driver left behind. The counts are copied out because
        // they are printed after it is gone.
        AudioRecorder recorder(machine->client(), request);
        if (!failure)
            failure = recorder.Open(place->channel);
        if (!failure)
            failure = recorder.Run();
        got = recorder.Frames();
        buffers = recorder.Buffers();
        gaps = recorder.Discontinuities();
    }
    const std::string left = machine->Shutdown();
    // A failed capture decides the exit status, ahead of anything found at shutdown.
    if (failure) {
        std::fprintf(stderr, "qncap: %s\n", failure.message.c_str());
        return failure.status;
    }
    std::printf("%s: %llu frames of %u channels at %u Hz in %llu buffers, %llu discontinuities\n",
                out->c_str(), static_cast<unsigned long long>(got), request.channels, request.rate,
                static_cast<unsigned long long>(buffers), static_cast<unsigned long long>(gaps));
    // Leftovers give status 1 even though the WAV file was written in full.
    if (!left.empty()) {
        std::fprintf(stderr, "qncap: the driver left behind:\n%s", left.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qncap
