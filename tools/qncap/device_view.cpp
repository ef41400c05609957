/*
 * Finds the filters and pins a client can reach and puts them into words. PublishedFilters gathers
 * the interfaces of three categories, derives a channel from each reference string and sorts by
 * channel; FindFilter then searches that list. FindPin queries an open filter instead, and the
 * remaining functions turn kinds, pins, mediums and UTF-16 strings into printable text.
 */
#include "tools/qncap/device_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"

namespace qncap {

const char* FilterKindName(FilterKind kind) {
    switch (kind) {
        case FilterKind::Video:
            return "video";
        case FilterKind::Audio:
            return "audio";
        default:
            return "crossbar";
    }
}

namespace {

// "Video" serves channel 0; "Video3" channel 2.
unsigned ChannelOf(const std::u16string& reference) {
    unsigned number = 0;
    bool digits = false;
    for (char16_t c : reference) {
        if (c >= u'0' && c <= u'9') {
            // Digits are gathered from the whole string, wherever they stand, into one decimal
            // number.
            number = number * 10 + static_cast<unsigned>(c - u'0');
            digits = true;
        }
    }
    // Names count from 1 and channels from 0. A number of 0 also gives channel 0, as subtracting
    // from it would wrap.
    return digits && number > 0 ? number - 1 : 0;
}

}  // namespace

std::vector<FilterEntry> PublishedFilters() {
    return PublishedFilters(plat::ks::client::Client(plat::ks::client::Caller::User));
}

std::vector<FilterEntry> PublishedFilters(const plat::ks::client::Client& client) {
    std::vector<FilterEntry> filters;
    // This order survives the sort below: within a channel, video comes before audio and audio
    // before crossbar.
    const std::pair<FilterKind, GUID> kinds[] = {{FilterKind::Video, KSCATEGORY_VIDEO},
                                                 {FilterKind::Audio, KSCATEGORY_AUDIO},
                                                 {FilterKind::Crossbar, KSCATEGORY_CROSSBAR}};
    for (const auto& [kind, category] : kinds) {
        for (auto& entry : client.Interfaces(category))
            filters.push_back(FilterEntry{kind, ChannelOf(entry.referenceString), entry});
    }
    // The sort must be stable, because FindFilter's occurrence counts filters of equal kind and
    // channel in the order they were listed.
    std::stable_sort(
        filters.begin(), filters.end(),
        [](const FilterEntry& a, const FilterEntry& b) { return a.channel < b.channel; });
    return filters;
}

// Occurrence counts from 0 and drops only on a match, since && stops before the decrement
// otherwise: with 1, the first match is passed over and the second returned. The pointer leads
// into the caller's vector and is valid only as long as that vector is unchanged.
const FilterEntry* FindFilter(const std::vector<FilterEntry>& filters, FilterKind kind,
                              unsigned channel, size_t occurrence) {
    for (const FilterEntry& f : filters) {
        if (f.kind == kind && f.channel == channel && occurrence-- == 0)
            return &f;
    }
    return nullptr;
}

// The category decides first; the data flow direction names only pins of other categories.
std::string PinRole(const plat::ks::client::PinFactoryInfo& pin) {
    if (pin.category == PINNAME_VIDEO_CAPTURE)
        return "capture";
    if (pin.category == PINNAME_VIDEO_PREVIEW)
        return "preview";
    if (pin.category == PINNAME_VIDEO_ANALOGVIDEOIN)
        return "analog video in";
    if (pin.category == PINNAME_VIDEO_CC)
        return "closed captions";
    return pin.dataFlow == KSPIN_DATAFLOW_OUT ? "output" : "input";
}

// Yields the first factory of the category. Factories whose information cannot be read are
// skipped, and *pinId is left untouched when the result is false.
bool FindPin(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
             const GUID& category, ULONG* pinId) {
    ULONG count = 0;
    if (!NT_SUCCESS(client.PinFactoryCount(filter, &count)))
        return false;
    for (ULONG i = 0; i < count; ++i) {
        plat::ks::client::PinFactoryInfo info;
        if (NT_SUCCESS(client.PinFactory(filter, i, &info)) && info.category == category) {
            *pinId = i;
            return true;
        }
    }
    return false;
}

std::string MediumText(const KSPIN_MEDIUM& medium) {
    const GUID& g = medium.Set;
    char text[80];
    // The braced GUID takes 38 characters, " id " 4 and the number up to 10, so 52 and a
    // terminator fit in the buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} id %u",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
                  static_cast<unsigned>(medium.Id));
    return text;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two-byte UTF-8, high bits first: U+00E9 becomes C3 A9. The shift binds tighter than
            // the OR.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace qncap
