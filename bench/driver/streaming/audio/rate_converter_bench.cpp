// Input samples per second of the audio rate converter beside libsamplerate and soxr, in the same
// run on the same input: 16-bit interleaved audio handed over in 192-frame chunks, as the audio
// pin does, through one converter that keeps its state across chunks.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/streaming/audio/rate_converter.h"

namespace {

// Compares the speed of three sample-rate converters on identical synthetic audio. Signal makes
// the input, and Ours, Libsamplerate and Soxr each create one converter before timing, step
// through the signal in fixed chunks and add up the samples they produce. Finish turns those
// totals into the reported figures, so all three must count output in samples over all channels,
// not in frames. The benchmarks are registered by a static initializer, which crosses the rate
// pairs with two channel counts and the quality settings.
constexpr size_t kChunkFrames = 192;

struct Rates {
    uint32_t input;
    uint32_t output;
};

// One second of music-like input: a few sines and a little noise on every channel.
std::vector<int16_t> Signal(uint32_t rate, uint32_t channels) {
    // A fixed seed gives the three converters the same noise for the same rate and channel count.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> noise(-500, 500);
    std::vector<int16_t> samples(size_t(rate) * channels);
    for (size_t f = 0; f < rate; ++f) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const double t = double(f) / rate;
            // The peaks add up to at most 9000 + 6000 + 500 = 15500, so the cast to 16 bits cannot
            // overflow. The lower tone rises by 110 Hz a channel, so channel 7 carries 1210 Hz.
            samples[f * channels + ch] =
                int16_t(9000 * std::sin(2 * M_PI * (440 + 110 * ch) * t) +
                        6000 * std::sin(2 * M_PI * 5100 * t) + noise(random));
        }
    }
    return samples;
}

// Both figures count interleaved samples. Output samples per input sample, times 192, is the mean
// number of output frames for a full chunk: 48000 to 44100 gives 192 x 0.91875 = 176.4.
void Finish(benchmark::State& state, const std::vector<int16_t>& input, size_t produced) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["outputs_per_call"] =
        double(produced) / double(state.iterations()) / double(input.size()) * kChunkFrames;
}

void Ours(benchmark::State& state, Rates rates, uint32_t channels, uint32_t quality) {
    const std::vector<int16_t> input = Signal(rates.input, channels);
    RateConverter* converter = nullptr;
    if (CreateRateConverter(rates.input, rates.output, channels, quality, &converter) !=
        STATUS_SUCCESS) {
        state.SkipWithError("converter refused");
        return;
    }
    // Room for eight times the chunk, while the largest upward ratio registered below is
    // 48000/44100, about 1.09.
    std::vector<int16_t> output(kChunkFrames * channels * 8);
    size_t produced = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset < input.size(); offset += kChunkFrames * channels) {
            size_t written = 0;
            Convert(converter, input.data() + offset, kChunkFrames * channels, output.data(),
                    output.size(), &written);
            // The written count is added as it stands, since the output capacity is passed in
            // samples too; the other two converters report frames and need the channel factor.
            produced += written;
        }
        benchmark::DoNotOptimize(output.data());
    }
    DestroyRateConverter(converter);
    Finish(state, input, produced);
}

void Libsamplerate(benchmark::State& state, Rates rates, uint32_t channels, int type) {
    const std::vector<int16_t> input = Signal(rates.input, channels);
    int error = 0;
    // The deleter type is spelled out because src_delete returns a pointer, not void.
    std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> converter(
        src_new(type, int(channels), &error), src_delete);
    const size_t capacity = kChunkFrames * 8;
    std::vector<float> in(kChunkFrames * channels);
    std::vector<float> out(capacity * channels);
    std::vector<int16_t> result(capacity * channels);
    size_t produced = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset < input.size(); offset += kChunkFrames * channels) {
            // libsamplerate works on floats, so the conversions from and to 16 bits are part of
            // its timed work; the other two take 16-bit samples directly.
            src_short_to_float_array(input.data() + offset, in.data(), int(in.size()));
            // Zeroing the struct leaves end_of_input at 0, which tells the library that more input
            // follows and keeps its filter history going.
            SRC_DATA data{};
            data.data_in = in.data();
            data.input_frames = long(kChunkFrames);
            data.src_ratio = double(rates.output) / rates.input;
            // One call may take only part of the chunk, so the loop advances by the frames
            // reported as used until none are left. Pointers move in samples, hence the channel
            // factor, while the counts stay in frames.
            while (data.input_frames > 0) {
                data.data_out = out.data();
                data.output_frames = long(capacity);
                src_process(converter.get(), &data);
                src_float_to_short_array(out.data(), result.data(),
                                         int(data.output_frames_gen * channels));
                produced += size_t(data.output_frames_gen) * channels;
                data.data_in += data.input_frames_used * channels;
                data.input_frames -= data.input_frames_used;
            }
        }
        benchmark::DoNotOptimize(result.data());
    }
    Finish(state, input, produced);
}

void Soxr(benchmark::State& state, Rates rates, uint32_t channels, unsigned long recipe) {
    const std::vector<int16_t> input = Signal(rates.input, channels);
    // Interleaved 16-bit on both sides, so the signal goes in without a separate conversion step.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, void (*)(soxr_t)> converter(
        soxr_create(rates.input, rates.output, channels, &error, &io, &quality, nullptr),
        soxr_delete);
    const size_t capacity = kChunkFrames * 8;
    std::vector<int16_t> out(capacity * channels);
    size_t produced = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset < input.size(); offset += kChunkFrames * channels) {
            const int16_t* in = input.data() + offset;
            size_t left = kChunkFrames;
            // soxr may also take less than it is offered, and may take input while giving no
            // output yet, so progress is judged by the used count alone.
            while (left > 0) {
                size_t used = 0;
                size_t generated = 0;
                soxr_process(converter.get(), in, left, &used, out.data(), capacity, &generated);
                produced += generated * channels;
                in += used * channels;
                left -= used;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, input, produced);
}

// The initializer runs during static initialization, so the benchmarks are registered before main
// starts. The bool exists only to give the lambda something to initialize.
const bool kRegistered = [] {
    const Rates cases[] = {{48000, 44100},  {44100, 48000}, {48000, 47999},
                           {192000, 48000}, {96000, 48000}, {176400, 32000}};
    // Six rate pairs, two channel counts and eight converter settings make 96 benchmarks, with
    // names such as 48000to44100/2ch/ours_q0.
    for (const Rates rates : cases) {
        for (const uint32_t channels : {2u, 8u}) {
            const std::string prefix = std::to_string(rates.input) + "to" +
                                       std::to_string(rates.output) + "/" +
                                       std::to_string(channels) + "ch/";
            for (uint32_t quality = 0; quality <= 3; ++quality) {
                benchmark::RegisterBenchmark((prefix + "ours_q" + std::to_string(quality)).c_str(),
                                             Ours, rates, channels, quality);
            }
            benchmark::RegisterBenchmark((prefix + "libsamplerate_sinc_fastest").c_str(),
                                         Libsamplerate, rates, channels, SRC_SINC_FASTEST);
            benchmark::RegisterBenchmark((prefix + "libsamplerate_sinc_medium").c_str(),
                                         Libsamplerate, rates, channels, SRC_SINC_MEDIUM_QUALITY);
            benchmark::RegisterBenchmark((prefix + "soxr_lq").c_str(), Soxr, rates, channels,
                                         SOXR_LQ);
            benchmark::RegisterBenchmark((prefix + "soxr_hq").c_str(), Soxr, rates, channels,
                                         SOXR_HQ);
        }
    }
    return true;
}();

}  // namespace
