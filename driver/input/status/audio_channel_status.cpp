/*
 * Maps a channel-status word-length code to bits per sample; codes 3 and 10 both give 20, and
 * unlisted codes fall back to 16.
 */
#include "driver/input/status/audio_channel_status.h"

UCHAR BitsOfWordLength(ULONG code) {
    switch (code) {
        case 3:
        case 10:
            return 20;
        case 4:
            return 18;
        case 5:
            return 22;
        case 8:
            return 19;
        case 9:
            return 23;
        case 11:
            return 24;
        case 12:
            return 17;
        case 13:
            return 21;
        default:
            return 16;
    }
}
