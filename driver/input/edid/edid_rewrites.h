// The rewrites of a loop-through sink's EDID before the input presents it. Each works in place on
// a 256-byte buffer with the EDID's length, and either rewrites the EDID completely or leaves
// every byte as it was: an EDID it cannot read safely (wrong header or checksum, an offset or
// length that leaves its block) is returned unchanged, and is still presented.
#pragma once

#include "driver/input/edid/edid_blocks.h"

// Makes a DVI or HDMI EDID an HDMI EDID: a CTA-861 extension (created when there is none), an
// HDMI vendor-specific data block (physical address 0.0.0.0, inserted when absent) and the
// basic-audio flag. An EDID with more than one extension, or one whose extension is not a
// revision 3 CTA-861 block, is left alone. True when the EDID was rewritten.
bool RewriteEdidForHdmi(UCHAR (&edid)[kEdidBufferBytes], ULONG* length);

// Takes out of the EDID every claim above 300 MHz that a source acts on: the HDMI Forum vendor
// block and sink capability block (TMDS character rates up to 600 MHz) are removed, a maximum TMDS
// clock of the HDMI vendor block above 300 MHz becomes 300 MHz, a range-limits descriptor's
// maximum pixel clock above 300 MHz becomes 300 MHz, and a detailed timing above 300 MHz is halved
// (the same raster at half the rate) until it is no longer above. The base block is reduced also
// when there is no extension, and the EDID's length becomes that of its blocks. True when the
// EDID was read (whether or not anything changed).
bool ReduceEdidTo300Mhz(UCHAR (&edid)[kEdidBufferBytes], ULONG* length);

// A sink EDID that announces more extensions than the receiver holds (the base block and one
// extension): the count is cut to the extensions present and the base checksum recomputed, so
// that a source does not take the rest as a complete EDID. True when the count was cut.
bool FitEdidToReceiver(UCHAR (&edid)[kEdidBufferBytes], ULONG* length);
