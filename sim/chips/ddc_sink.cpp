/*
 * Models a monitor as two register maps, one for the EDID and one for the status and control
 * channel. The constructor loads a generated EDID, and SetEdid can replace it later. Presence of
 * the device stands for the cable being plugged in, and a change of it is passed to the hot-plug
 * observer.
 */
#include "sim/chips/ddc_sink.h"

#include <cstring>

namespace qn::sim {

DdcSink::DdcSink() : RegisterMapDevice("loop-through monitor") {
    edid_ = AddMap("edid", kEdidAddress);
    scdc_ = AddMap("scdc", kScdcAddress);
    SetDefault(scdc_, kSinkVersion, 1);
    SetReadOnly(scdc_, kSinkVersion);
    SetReadOnly(scdc_, kScramblerStatus);
    SetEdid(DefaultEdid());
}

void DdcSink::SetConnected(bool connected) {
    // Repeating the current state does not call the observer. Presence changes before the call, so
    // an observer that asks Connected() sees the new state.
    if (connected == Present())
        return;
    SetPresent(connected);
    if (onHotPlug_)
        onHotPlug_(connected);
}

void DdcSink::SetEdid(const std::vector<uint8_t>& bytes) {
    // All 256 offsets are written, so nothing of a longer earlier EDID remains.
    for (unsigned i = 0; i < 256; ++i) {
        SetDefault(edid_, static_cast<uint8_t>(i), i < bytes.size() ? bytes[i] : 0xFF);
    }
}

std::vector<uint8_t> DdcSink::Edid() const {
    std::vector<uint8_t> out(256);
    for (unsigned i = 0; i < 256; ++i)
        out[i] = Get(edid_, static_cast<uint8_t>(i));
    // Byte 126 is the extension count. The result is cut to 128 bytes when it is 0 or the 0xFF
    // filler; any other count gives 256 bytes, because the map holds no more than two blocks.
    const size_t blocks = 1 + static_cast<size_t>(out[126] != 0 && out[126] != 0xFF ? 1 : 0);
    out.resize(blocks * 128);
    return out;
}

bool DdcSink::OnWrite(int map, uint8_t reg, uint8_t value) {
    if (map == edid_)
        return false;
    return RegisterMapDevice::OnWrite(map, reg, value);
}

std::vector<uint8_t> DdcSink::DefaultEdid() {
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, sizeof header);
    // Manufacturer "QNS", product 1, week 1 of 2026, structure 1.3.
    const uint16_t maker = ('Q' - '@') << 10 | ('N' - '@') << 5 | ('S' - '@');
    // Each letter takes five bits, with A as 1: 17, 14 and 19 pack to 0x45D3. This field is stored
    // high byte first.
    e[8] = static_cast<uint8_t>(maker >> 8);
    e[9] = static_cast<uint8_t>(maker);
    e[10] = 0x01;
    e[16] = 1;
    e[17] = 2026 - 1990;
    e[18] = 1;
    e[19] = 3;
    e[20] = 0x80;  // digital input
    e[21] = 60;    // 60 x 34 cm
    e[22] = 34;
    e[23] = 120;   // gamma 2.2
    e[24] = 0x0E;  // RGB colour in sRGB, preferred timing in the first descriptor
    const uint8_t chroma[] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::memcpy(&e[25], chroma, sizeof chroma);
    e[35] = 0x21;  // 640 x 480 and 800 x 600 at 60 Hz
    e[36] = 0x08;  // 1024 x 768 at 60 Hz
    // The pair 0x01 0x01 marks a standard timing as unused, and this fills all eight pairs.
    for (int i = 38; i < 54; ++i)
        e[i] = 0x01;
    // 1920 x 1080 at 60 Hz: 148.5 MHz, blanking 280 x 45, sync 88/44 and 4/5, 600 x 340 mm.
    const uint8_t detailed[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                0x2C, 0x45, 0x00, 0x58, 0x54, 0x21, 0x00, 0x00, 0x1E};
    std::memcpy(&e[54], detailed, sizeof detailed);
    const uint8_t name[] = {0x00, 0x00, 0x00, 0xFC, 0x00, 'L', 'o', 'o', 'p',
                            ' ',  'M',  'o',  'n',  'i',  't', 'o', 'r', '\n'};
    std::memcpy(&e[72], name, sizeof name);
    const uint8_t range[] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x53,
                             0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(&e[90], range, sizeof range);
    // The four 18-byte descriptors start at 54, 72, 90 and 108; the type tag is the fourth byte,
    // hence 111.
    e[111] = 0x10;  // dummy descriptor
    uint8_t sum = 0;
    // This must stay the last step, since byte 127 makes all 128 bytes add up to 0 modulo 256. A
    // sum of 0x40 gives 0xC0, and a sum of 0 wraps to 0.
    for (int i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    e[127] = static_cast<uint8_t>(0x100 - sum);
    return e;
}

}  // namespace qn::sim
