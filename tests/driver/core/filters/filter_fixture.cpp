#include "tests/driver/core/filters/filter_fixture.h"

#include "driver/board/video/pixel_formats.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/ustring.h"
#include "platform/ks/standard_sets.h"

namespace qn::test {

namespace {
HANDLE OpenChannelKey(const std::u16string& modelName, int board) {
    const std::u16string path =
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QNLumenvector\\" + modelName +
        u"\\Board " + (board >= 10 ? std::u16string(1, char16_t(u'0' + board / 10)) : u"") +
        std::u16string(1, char16_t(u'0' + board % 10)) + u", Channel 0";
    HANDLE key = nullptr;
    EXPECT_EQ(plat::registry::CreateKeyPath(path, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    return key;
}
}  // namespace

void WriteChannelSetting(const std::u16string& modelName, int board, const char16_t* name,
                         ULONG value) {
    HANDLE key = OpenChannelKey(modelName, board);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    EXPECT_EQ(ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
    ZwClose(key);
}

void WriteChannelText(const std::u16string& modelName, int board, const char16_t* name,
                      const std::u16string& text) {
    HANDLE key = OpenChannelKey(modelName, board);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    EXPECT_EQ(ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<char16_t*>(text.c_str()),
                            static_cast<ULONG>((text.size() + 1) * sizeof(char16_t))),
              STATUS_SUCCESS);
    ZwClose(key);
}

std::vector<plat::ks::client::InterfaceEntry> Interfaces(const GUID& category) {
    return plat::ks::client::EnumerateInterfaces(category);
}

const plat::ks::client::InterfaceEntry* FindInterface(const GUID& category,
                                                      const std::u16string& reference) {
    static std::vector<plat::ks::client::InterfaceEntry> entries;
    entries = Interfaces(category);
    for (const auto& entry : entries) {
        if (entry.referenceString == reference)
            return &entry;
    }
    return nullptr;
}

bool SupportsSet(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
                 const GUID& set) {
    KSPROPERTY property{set, 0, KSPROPERTY_TYPE_SETSUPPORT};
    ULONG returned = 0;
    return client.Property(filter, &property, sizeof property, nullptr, 0, &returned) ==
           STATUS_SUCCESS;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::vector<uint8_t> FormatFrom(const KS_DATARANGE_VIDEO& range, LONG width, LONG height,
                                LONGLONG interval, LONGLONG imageSizeDelta, ULONG extraBytes) {
    std::vector<uint8_t> bytes(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) + extraBytes);
    auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(bytes.data());
    f->DataFormat = range.DataRange;
    f->DataFormat.FormatSize = static_cast<ULONG>(bytes.size());
    f->VideoInfoHeader = range.VideoInfoHeader;
    KS_BITMAPINFOHEADER& bmi = f->VideoInfoHeader.bmiHeader;
    bmi.biWidth = width;
    bmi.biHeight = height;
    f->VideoInfoHeader.AvgTimePerFrame = interval;
    // The image size an independent reading of the layout gives: 12 bits a pixel for the 4:2:0
    // planar codes, whole 32-bit aligned lines otherwise.
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
    const bool quarter = bmi.biCompression == Fourcc::NV12 || bmi.biCompression == Fourcc::I420 ||
                         bmi.biCompression == Fourcc::YV12;
    const uint64_t image = quarter ? w * h * 3 / 2 : h * ((w * bmi.biBitCount + 31) / 32 * 4);
    bmi.biSizeImage = static_cast<ULONG>(static_cast<LONGLONG>(image) + imageSizeDelta);
    f->DataFormat.SampleSize = bmi.biSizeImage;
    return bytes;
}

}  // namespace qn::test
