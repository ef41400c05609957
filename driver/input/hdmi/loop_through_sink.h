// The monitor on a loop-through HDMI output, over the output's I2C channel: its EDID (at 0xA0)
// and its status and control data channel (at 0xA8), where the input's TMDS configuration is
// mirrored.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "platform/kernel/types.h"

inline constexpr ULONG kLoopThroughPort = 1;
inline constexpr UCHAR kSinkEdidAddress = 0xA0, kSinkScdcAddress = 0xA8;
inline constexpr UCHAR kScdcTmdsConfig = 0x20;  // bit 1 ratio 1/40, bit 0 scrambling
inline constexpr ULONG kSinkEdidRetryMilliseconds = 20;

// Reads the sink's EDID: 128 bytes, and another 128 when byte 126 announces an extension. Each
// block must sum to zero. False (length 0) when the sink does not answer or a block is bad.
bool ReadSinkEdid(I2cAccess* bus, UCHAR (&edid)[256], ULONG* length);

// Makes the sink's TMDS configuration match the input's; true when the sink holds it now.
bool MirrorScdc(I2cAccess* bus, bool highRatio, bool scrambling);
