/*
 * Ties each registry value name to a field of SettingsValues through one constant table, and sets
 * defaults, decodes and encodes by table row instead of by field. A row's kind chooses the path:
 * text is measured by TextCharacters and stored by StoreText, while numbers pass through Limit and
 * then StoreNumber. Fields are reached by byte offset, so a row's kind must match the real type of
 * its field. Nothing here changes shared state or takes a lock; the caller owns the values and
 * guards them.
 */
#include "driver/settings/settings_catalogue.h"

#include <cstddef>
#include <cstring>

#include "platform/kernel/registry.h"

// StoreNumber and EncodeSetting touch exactly one byte of a Boolean field, which covers a bool
// only while it is one byte wide.
static_assert(sizeof(bool) == 1, "boolean settings are one-byte fields");

namespace {

// Limits are 64-bit so that one descriptor type can hold both the full unsigned range and negative
// bounds.
constexpr LONG64 kUnsignedMax = 0xFFFFFFFF;
constexpr LONG64 kDecibel = 65536;  // volumes are dB in 16.16 fixed point

// The capacity of 0 and the Video filter only fill the descriptor; number kinds read neither.
constexpr SettingDescriptor Number(PCWSTR name, ULONG offset, LONG64 defaultValue, LONG64 low,
                                   LONG64 high, SettingKind kind = SettingKind::Dword) {
    return {name, kind, false, offset, 0, FilterKind::Video, defaultValue, low, high};
}
constexpr SettingDescriptor AtMost(PCWSTR name, ULONG offset, LONG64 defaultValue, LONG64 high) {
    return Number(name, offset, defaultValue, 0, high);
}
constexpr SettingDescriptor Signed(PCWSTR name, ULONG offset, LONG64 defaultValue, LONG64 low,
                                   LONG64 high) {
    return Number(name, offset, defaultValue, low, high, SettingKind::SignedDword);
}
constexpr SettingDescriptor Flag(PCWSTR name, ULONG offset, bool on, bool readOnly = false) {
    return {name, SettingKind::Boolean, readOnly, offset, 0, FilterKind::Video, on ? 1 : 0, 0, 1};
}
constexpr SettingDescriptor FilterName(PCWSTR name, ULONG offset, FilterKind filter) {
    return {name, SettingKind::FilterName, false, offset, kFilterNameCharacters, filter, 0, 0, 0};
}

// The compiler does not compare the field's type with the row's kind. A four-byte kind on a
// one-byte field would overwrite its neighbours.
#define QN_FIELD(field) static_cast<ULONG>(offsetof(SettingsValues, field))

// The two rows of a per-stream preset value, capture stream first: make(name, offset, args...).
#define QN_PRESET(make, suffix, field, ...)                                   \
    make(u"VideoCapturePreset" suffix,                                        \
         QN_FIELD(presets[kCaptureStream].field) __VA_OPT__(, ) __VA_ARGS__), \
        make(u"VideoPreviewPreset" suffix,                                    \
             QN_FIELD(presets[kPreviewStream].field) __VA_OPT__(, ) __VA_ARGS__)

// The argument is both pasted into the names and used as the index: QN_AUDIO(3) makes AudioMute3
// and AudioVolumeDB3 for element 3. The volume range of -90 to 10 dB is stored as -5898240 to
// 655360.
#define QN_AUDIO(n)                                       \
    Flag(u"AudioMute" #n, QN_FIELD(audioMute[n]), false), \
        Signed(u"AudioVolumeDB" #n, QN_FIELD(audioVolumeDb[n]), 0, -90 * kDecibel, 10 * kDecibel)

// Takes no arguments beyond name and offset, which is why QN_PRESET emits its extra comma only
// when more arguments follow.
constexpr SettingDescriptor OsdPath(PCWSTR name, ULONG offset) {
    return {name, SettingKind::Text, false, offset, kOsdPathCharacters, FilterKind::Video, 0, 0, 0};
}

// The names are the registry value names themselves, so respelling one would orphan values already
// stored under it. Defaults are stored without passing through Limit and must therefore be valid
// as written here. OutputLimit rows give 0 as the upper bound because that kind never reads it.
constexpr SettingDescriptor kCatalogue[] = {
    AtMost(u"FanDuty", QN_FIELD(fanDuty), 0, 100),
    Flag(u"EnablePreview", QN_FIELD(enablePreview), true),
    AtMost(u"TimestampOffsetVideo", QN_FIELD(timestampOffsetVideo), 0, 1000),
    AtMost(u"TimestampOffsetAudio", QN_FIELD(timestampOffsetAudio), 0, 1000),
    Flag(u"ChannelDisabled", QN_FIELD(channelDisabled), false),
    Flag(u"InitSwitchEEPROM", QN_FIELD(initSwitchEeprom), false, true),
    Flag(u"DimensionList", QN_FIELD(dimensionList), true),
    Number(u"MaxOutWidth", QN_FIELD(maxOutWidth), kNoOutputLimit, 720, 0, SettingKind::OutputLimit),
    Number(u"MaxOutHeight", QN_FIELD(maxOutHeight), kNoOutputLimit, 480, 0,
           SettingKind::OutputLimit),
    Flag(u"TopFieldFirst", QN_FIELD(topFieldFirst), true),
    Flag(u"EnableXBar", QN_FIELD(enableXBar), true),
    Flag(u"EnableHDCP", QN_FIELD(enableHdcp), false, true),
    Flag(u"EnableGPUTilingDetection", QN_FIELD(enableGpuTilingDetection), true),
    Number(u"LowLatencyStripeHeight", QN_FIELD(lowLatencyStripeHeight), 64, 32, 2160),
    Number(u"EDIDMode", QN_FIELD(edidMode), 4, 0, 255, SettingKind::DwordOrDefault),
    Flag(u"EnableHPSyncMeter", QN_FIELD(enableHpSyncMeter), true),
    AtMost(u"FrameDurationChangeThreshold", QN_FIELD(frameDurationChangeThreshold), 100, 10000),
    Number(u"VideoSyncSliceLevel", QN_FIELD(videoSyncSliceLevel), 365, 300, 600),
    Flag(u"InputSourceScan", QN_FIELD(inputSourceScan), true),
    Number(u"InputSourceScanPeriod", QN_FIELD(inputSourceScanPeriod), 200, 100, 1000),
    Number(u"InputSourceScanKeepDuration", QN_FIELD(inputSourceScanKeepDuration), 500, 100, 1000),
    Flag(u"AVInputSourceLink", QN_FIELD(avInputSourceLink), true),
    AtMost(u"VideoInputSource", QN_FIELD(videoInputSource), 0, kUnsignedMax),
    AtMost(u"AudioInputSource", QN_FIELD(audioInputSource), 0, kUnsignedMax),
    AtMost(u"VADThresold", QN_FIELD(vadThreshold), 64, 255),
    QN_AUDIO(0),
    QN_AUDIO(1),
    QN_AUDIO(2),
    QN_AUDIO(3),
    QN_AUDIO(4),
    QN_AUDIO(5),
    QN_AUDIO(6),
    QN_AUDIO(7),
    Signed(u"AudioSampleRateAdjustment", QN_FIELD(audioSampleRateAdjustment), 0, -1000, 1000),
    AtMost(u"VideoInputAspectX", QN_FIELD(videoInputAspectX), 0, 2048),
    AtMost(u"VideoInputAspectY", QN_FIELD(videoInputAspectY), 0, 2160),
    AtMost(u"VideoInputColorFormat", QN_FIELD(videoInputColorFormat), 0, 4),
    AtMost(u"VideoInputQuantizationRange", QN_FIELD(videoInputQuantizationRange), 0, 2),
    Flag(u"AutoHAlign", QN_FIELD(autoHAlign), true),
    AtMost(u"SamplingPhase", QN_FIELD(samplingPhase), 32, 63),
    Flag(u"AutoSamplingPhaseAdjust", QN_FIELD(autoSamplingPhaseAdjust), true),
    Flag(u"PersistAmpSettings", QN_FIELD(persistAmpSettings), false),
    Signed(u"Hue", QN_FIELD(hue), 0, -90, 90),
    Number(u"Contrast", QN_FIELD(contrast), 100, 50, 200),
    Signed(u"Brightness", QN_FIELD(brightness), 0, -100, 100),
    Number(u"Saturation", QN_FIELD(saturation), 100, 0, 200),
    Flag(u"SafeMode", QN_FIELD(safeMode), false, true),
    AtMost(u"TimestampMode", QN_FIELD(timestampMode), 0, 1),

    FilterName(u"VideoFilterName", QN_FIELD(videoFilterName), FilterKind::Video),
    FilterName(u"AudioFilterName", QN_FIELD(audioFilterName), FilterKind::Audio),
    FilterName(u"XBarFilterName", QN_FIELD(xbarFilterName), FilterKind::XBar),

    QN_PRESET(AtMost, u"ProcessSwitchs", processing.processSwitches, 0, kUnsignedMax),
    QN_PRESET(AtMost, u"CropLeft", processing.cropLeft, 0, 4095),
    QN_PRESET(AtMost, u"CropTop", processing.cropTop, 0, 4095),
    QN_PRESET(AtMost, u"CropRight", processing.cropRight, 0, 4095),
    QN_PRESET(AtMost, u"CropBottom", processing.cropBottom, 0, 4095),
    QN_PRESET(AtMost, u"AspectX", processing.aspectX, 0, 4096),
    QN_PRESET(AtMost, u"AspectY", processing.aspectY, 0, 2160),
    QN_PRESET(Flag, u"LowLatency", processing.lowLatency, false),
    QN_PRESET(AtMost, u"ColorFormat", processing.colorFormat, 0, 4),
    QN_PRESET(AtMost, u"QuantRange", processing.quantizationRange, 0, 2),
    QN_PRESET(AtMost, u"SaturationRange", processing.saturationRange, 0, 3),
    QN_PRESET(AtMost, u"DeinterlaceMode", processing.deinterlaceMode, 1, 3),
    QN_PRESET(AtMost, u"AspectRatioConvertionMode", processing.aspectConversion, 0, 2),
    QN_PRESET(Flag, u"OSDEnable", osd.enabled, false),
    QN_PRESET(OsdPath, u"OSDPNGPath", osd.path),
};

#undef QN_AUDIO
#undef QN_PRESET
#undef QN_FIELD

// The default templates by model kind: several channels in one function, several functions on
// one board, other boards.
constexpr PCWSTR kTemplates[3][3] = {
    {u"Video %c (%b %n)", u"Audio %c (%b %n)", u"XBar %c (%b %n)"},
    {u"Video (%b-%c %n)", u"Audio (%b-%c %n)", u"XBar (%b-%c %n)"},
    {u"Video (%b %n)", u"Audio (%b %n)", u"XBar (%b %n)"},
};

// The offset is in bytes, hence the cast to UCHAR before adding; the result may be unaligned for
// wider types.
UCHAR* Field(SettingsValues* values, const SettingDescriptor& setting) {
    return reinterpret_cast<UCHAR*>(values) + setting.offset;
}
const UCHAR* Field(const SettingsValues& values, const SettingDescriptor& setting) {
    return reinterpret_cast<const UCHAR*>(&values) + setting.offset;
}

void StoreNumber(SettingsValues* values, const SettingDescriptor& setting, LONG64 number) {
    if (setting.kind == SettingKind::Boolean) {
        *Field(values, setting) = number != 0 ? 1 : 0;
        return;
    }
    // Keeps the low 32 bits, so a negative number is stored in two's complement: -90 becomes
    // 0xFFFFFFA6 and reads back as -90 through a signed field.
    const ULONG word = static_cast<ULONG>(number);
    std::memcpy(Field(values, setting), &word, sizeof(word));
}

void StoreText(SettingsValues* values, const SettingDescriptor& setting, const void* text,
               SIZE_T characters) {
    // Text fields of packed records need not be aligned: bytes only.
    UCHAR* field = Field(values, setting);
    // Clearing the whole field supplies the terminator and removes the tail of a longer earlier
    // text. This needs `characters` below the capacity, and `text` must not point into the field
    // itself.
    std::memset(field, 0, setting.capacity * sizeof(WCHAR));
    std::memcpy(field, text, characters * sizeof(WCHAR));
}

// Turns a raw registry word into a value the setting may hold; out-of-range data is corrected
// here, not refused.
LONG64 Limit(const SettingDescriptor& setting, ULONG word) {
    switch (setting.kind) {
        case SettingKind::SignedDword: {
            // The cast to LONG restores the sign before widening: for Hue, 0xFFFFFF9C is -100 and
            // is raised to -90.
            const LONG64 value = static_cast<LONG>(word);
            return value < setting.low ? setting.low : value > setting.high ? setting.high : value;
        }
        case SettingKind::OutputLimit: {
            const LONG value = static_cast<LONG>(word);
            // Any negative word collapses to the one no-limit value. Otherwise only the lower
            // bound applies: for MaxOutWidth, 0 becomes 720 and 3840 stays.
            if (value < 0)
                return kNoOutputLimit;
            return value < setting.low ? setting.low : value;
        }
        case SettingKind::DwordOrDefault:
            // An excessive value is replaced, not clamped: EDIDMode 300 gives the default 4, not
            // 255.
            return word > setting.high ? setting.defaultValue : word;
        case SettingKind::Boolean:
            return word != 0 ? 1 : 0;
        default:
            // The word widens without a sign, so 0xFFFFFFFF counts as large: Contrast turns it
            // into 200, and turns 10 into 50.
            return word < setting.low ? setting.low : word > setting.high ? setting.high : word;
    }
}

// Copies the unit bytewise because neither registry data nor a packed field has to be aligned for
// WCHAR.
WCHAR UnitAt(const void* text, ULONG index) {
    WCHAR c;
    std::memcpy(&c, static_cast<const UCHAR*>(text) + index * sizeof(WCHAR), sizeof(c));
    return c;
}

// Characters of a REG_SZ before its terminator, or -1 when the data is no text that fits in
// `capacity` characters with a terminator.
LONG TextCharacters(const void* data, ULONG length, ULONG capacity) {
    // The limit applies to the whole data, not just the text before the terminator. A 64-character
    // field takes up to 128 bytes, and longer data is refused even if its terminator comes early.
    if (length < sizeof(WCHAR) || length % sizeof(WCHAR) != 0 ||
        length > capacity * sizeof(WCHAR)) {
        return -1;
    }
    const ULONG units = length / sizeof(WCHAR);
    for (ULONG i = 0; i < units; ++i) {
        // The first zero ends the text and whatever follows is ignored. The index is below the
        // capacity, which leaves StoreText room for the terminator.
        if (UnitAt(data, i) == 0)
            return static_cast<LONG>(i);
    }
    return -1;  // no terminator
}

}  // namespace

// The rows are constant and live as long as the driver image, so the caller neither copies nor
// frees them.
const SettingDescriptor* SettingsCatalogue(ULONG* count) {
    *count = static_cast<ULONG>(sizeof(kCatalogue) / sizeof(kCatalogue[0]));
    return kCatalogue;
}

PCWSTR DefaultFilterNameTemplate(FilterKind filter, const SettingsModel& model) {
    // channelsInOneFunction wins when both flags are set. The filter's enum value is the column,
    // so the order of FilterKind must match the columns of kTemplates; severalFunctions alone with
    // Audio gives "Audio (%b-%c %n)".
    const ULONG row = model.channelsInOneFunction ? 0 : model.severalFunctions ? 1 : 2;
    return kTemplates[row][static_cast<ULONG>(filter)];
}

void ApplySettingDefault(const SettingDescriptor& setting, const SettingsModel& model,
                         SettingsValues* values) {
    switch (setting.kind) {
        case SettingKind::Text:
            // Zero characters still clear the field, leaving an empty string.
            StoreText(values, setting, u"", 0);
            return;
        case SettingKind::FilterName: {
            const PCWSTR text = DefaultFilterNameTemplate(setting.filter, model);
            SIZE_T characters = 0;
            while (text[characters] != 0)
                ++characters;
            StoreText(values, setting, text, characters);
            return;
        }
        default:
            StoreNumber(values, setting, setting.defaultValue);
            return;
    }
}

// Every check comes before the first store, so a refused value leaves the field as it was and the
// caller can try another source.
bool DecodeSetting(const SettingDescriptor& setting, ULONG type, const void* data, ULONG length,
                   SettingsValues* values) {
    if (setting.kind == SettingKind::Text || setting.kind == SettingKind::FilterName) {
        if (type != REG_SZ)
            return false;
        const LONG characters = TextCharacters(data, length, setting.capacity);
        // An empty Text is a real value, such as no overlay path, but an empty filter name is
        // refused so that the model's template can apply.
        if (characters < 0 || (characters == 0 && setting.kind == SettingKind::FilterName))
            return false;
        StoreText(values, setting, data, static_cast<SIZE_T>(characters));
        return true;
    }
    // Numbers and booleans alike are accepted only as a REG_DWORD of exactly four bytes.
    if (type != REG_DWORD || length != sizeof(ULONG))
        return false;
    ULONG word;
    std::memcpy(&word, data, sizeof(word));
    StoreNumber(values, setting, Limit(setting, word));
    return true;
}

// Inverse of DecodeSetting. It does not look at readOnly, so leaving out such rows is up to the
// caller.
ULONG EncodeSetting(const SettingDescriptor& setting, const SettingsValues& values, void* buffer,
                    ULONG* type) {
    const UCHAR* field = Field(values, setting);
    if (setting.kind == SettingKind::Text || setting.kind == SettingKind::FilterName) {
        ULONG characters = 0;
        // The last unit of the field is kept as the terminator even if a writer filled it.
        while (characters + 1 < setting.capacity && UnitAt(field, characters) != 0)
            ++characters;
        std::memcpy(buffer, field, characters * sizeof(WCHAR));
        // The terminator is written separately because the copy above stops before it; "AB" comes
        // out as 6 bytes.
        std::memset(static_cast<UCHAR*>(buffer) + characters * sizeof(WCHAR), 0, sizeof(WCHAR));
        *type = REG_SZ;
        return (characters + 1) * sizeof(WCHAR);
    }
    ULONG word;
    // Only one byte belongs to a Boolean field; copying four would mix neighbouring fields into
    // the word.
    if (setting.kind == SettingKind::Boolean) {
        word = *field != 0 ? 1 : 0;
    } else {
        std::memcpy(&word, field, sizeof(word));
    }
    std::memcpy(buffer, &word, sizeof(word));
    *type = REG_DWORD;
    return sizeof(word);
}
