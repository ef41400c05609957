/*
 * Allocates and frees the line codec ports in nonpaged pool; InputHost's open and close members
 * forward to the two free functions, so allocation and release use the same pool tag.
 */
#include "driver/input/line_audio/line_codec_port.h"

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

LineAudioCodec* OpenLineCodecPort(I2cAccess* bus, RegisterAccess* delays,
                                  const LineAudioWiring& wiring) {
    // No bus means no port, before any allocation.
    if (bus == nullptr)
        return nullptr;
    return new (NonPagedPoolNx, kDriverPoolTag) LineCodecPort(bus, delays, wiring);
}

void CloseLineCodecPort(LineAudioCodec* codec) {
    PoolDelete(codec, kDriverPoolTag);
}

LineAudioCodec* InputHost::OpenLineAudioCodec(const LineAudioWiring& wiring) {
    return OpenLineCodecPort(I2c(), Registers(), wiring);
}

void InputHost::CloseLineAudioCodec(LineAudioCodec* codec) {
    CloseLineCodecPort(codec);
}
