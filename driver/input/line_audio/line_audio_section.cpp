/*
 * Programs the line codec over I2C and keeps volume and mute per channel. Initialize resets,
 * powers and activates the codec in a fixed order with pauses, then writes the levels; later
 * changes update the stored values and rewrite both channels.
 */
#include "driver/input/line_audio/line_audio_section.h"

namespace {
// Codec registers.
constexpr UCHAR kLeftLevel = 0, kRightLevel = 3;
constexpr UCHAR kReset = 30;
constexpr UCHAR kPower = 12;
constexpr UCHAR kPath = 14, kFormat = 16, kActive = 18;
}  // namespace

bool LineAudioSection::Initialize() {
    Write(kReset, 0);
    Sleep(10);
    Write(kPower, modeFlag_ ? 26 : 58);
    Sleep(80);
    Write(kPath, 73);
    Write(kFormat, modeFlag_ ? 1 : 32);
    // Only this write's acknowledgement decides the result.
    const bool present = Write(kActive, 1);
    volume_[0] = volume_[1] = 0;
    muted_[0] = muted_[1] = false;
    ApplyVolumes();
    return present;
}

bool LineAudioSection::SetVolume(ULONG channel, LONG hundredthsDb) {
    if (channel >= 2)
        return false;
    // Clamped before storing, so Volume returns what is in effect: -5000 becomes -3450, index 0.
    volume_[channel] = hundredthsDb < kLineVolumeMinimum   ? kLineVolumeMinimum
                       : hundredthsDb > kLineVolumeMaximum ? kLineVolumeMaximum
                                                           : hundredthsDb;
    return ApplyVolumes();
}

bool LineAudioSection::SetMute(ULONG channel, bool muted) {
    if (channel >= 2)
        return false;
    muted_[channel] = muted;
    return ApplyVolumes();
}

bool LineAudioSection::ApplyVolumes() {
    // Both writes are made even if the first fails. A volume of 0 gives index 3450 / 150 = 23.
    const bool left = Write(kLeftLevel, LineLevelValue(volume_[0], muted_[0]));
    const bool right = Write(kRightLevel, LineLevelValue(volume_[1], muted_[1]));
    return left && right;
}
