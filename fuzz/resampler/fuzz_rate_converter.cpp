// Drives the audio rate converter with arbitrary rates, channel counts, qualities and cuts of the
// input: every call must write exactly what OutputCount promised, refuse a buffer one sample
// short, and never touch memory it does not own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/streaming/audio/rate_converter.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;

    uint32_t Take(size_t bytes) {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes && size > 0; ++i, ++data, --size)
            value = value << 8 | *data;
        return value;
    }
};

// Outputs per call beyond this are skipped (extreme upsampling of a long piece): the fuzzer is
// after the bookkeeping, not after filling gigabytes.
constexpr size_t kMostOutputs = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader{data, size};
    const uint32_t inputRate = reader.Take(3) % 192002;  // includes the invalid 0 and 192001
    const uint32_t outputRate = reader.Take(3) % 192002;
    const uint32_t channels = reader.Take(1) % 10;
    const uint32_t quality = reader.Take(1) % 5;
    RateConverter* converter = nullptr;
    if (CreateRateConverter(inputRate, outputRate, channels, quality, &converter) != 0) {
        if (converter != nullptr)
            std::abort();
        return 0;
    }
    std::vector<int16_t> input;
    std::vector<int16_t> output;
    while (reader.size > 0) {
        const size_t count = reader.Take(2) % 3000;
        input.resize(count);
        for (int16_t& sample : input)
            sample = int16_t(reader.Take(2));
        const size_t expected = OutputCount(converter, count);
        if (expected > kMostOutputs)
            continue;
        output.assign(expected + 1, 0x5A5A);
        size_t written = 0;
        if (expected > 0 && Convert(converter, input.data(), count, output.data(), expected - 1,
                                    &written) != STATUS_BUFFER_TOO_SMALL) {
            std::abort();
        }
        if (Convert(converter, input.data(), count, output.data(), expected, &written) !=
                STATUS_SUCCESS ||
            written != expected || output[expected] != 0x5A5A) {
            std::abort();
        }
    }
    DestroyRateConverter(converter);
    return 0;
}
