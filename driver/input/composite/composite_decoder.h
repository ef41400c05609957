// The standard-definition composite decoder of each channel of the six-channel board (I2C 0x40,
// or 0x42 with the address flag), and how that board wires its channels.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/registers/register_access.h"
#include "driver/input/composite/tv_standard.h"

inline constexpr UCHAR kCompositeDecoderAddress = 0x40;
inline constexpr UCHAR kCompositeDecoderAlternateAddress = 0x42;

// Where channel c of the six-channel board finds its decoder and line codec.
struct CompositeChannelWiring {
    ULONG port;        // I2C segment 3, 4 or 5
    bool addressFlag;  // the chips' alternate addresses
    ULONG decoderInput;
};
inline constexpr ULONG kCompositeChannels = 6;
constexpr CompositeChannelWiring CompositeWiring(ULONG channel) {
    const ULONG port = 3 + channel % 3;
    return {port, channel < 3, port - 3};
}

class CompositeDecoder {
  public:
    CompositeDecoder(I2cAccess* bus, RegisterAccess* delays, ULONG port, bool addressFlag)
        : bus_(bus),
          delays_(delays),
          port_(port),
          address_(addressFlag ? kCompositeDecoderAlternateAddress : kCompositeDecoderAddress) {}

    // Resets the decoder and writes its configuration; true when every write was acknowledged
    // (the sequence runs to its end either way).
    bool Program();

    struct Status {
        bool locked;
        bool fiftyHz;   // a 625-line signal
        LONG standard;  // TvStandardCode
    };
    // Lock, standard and field rate. False when the decoder does not answer: a dead bus reads as
    // all ones, which would look like a locked SECAM-60 picture, so it counts as nothing.
    bool ReadStatus(Status* status);

    UCHAR Address() const { return address_; }

  private:
    bool Write(UCHAR reg, UCHAR value) {
        return bus_ != nullptr && bus_->WriteByte(port_, address_, reg, value);
    }

    I2cAccess* bus_;
    RegisterAccess* delays_;
    ULONG port_;
    UCHAR address_;
};
