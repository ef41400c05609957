// What an application sees of the capture devices through the client API: the filters a device
// published (by category, with their friendly names and the channel they serve) and their pins.
#pragma once

#include <string>
#include <vector>

#include "platform/ks/client/client.h"

namespace qncap {

enum class FilterKind { Video, Audio, Crossbar };
const char* FilterKindName(FilterKind kind);

struct FilterEntry {
    FilterKind kind;
    unsigned channel = 0;  // on the device, from the reference string ("Video2" serves channel 1)
    plat::ks::client::InterfaceEntry entry;
};

// The filters published right now, video first, then audio, then crossbar, each by channel;
// those that the client's calls reach (a device host's when the client is remote).
std::vector<FilterEntry> PublishedFilters();
std::vector<FilterEntry> PublishedFilters(const plat::ks::client::Client& client);
// The filter of a device channel, or null; `occurrence` picks among the devices that have the
// channel, in the order they published their filters.
const FilterEntry* FindFilter(const std::vector<FilterEntry>& filters, FilterKind kind,
                              unsigned channel, size_t occurrence = 0);

// A pin's role from its category ("capture", "preview", "analog video in", "closed captions").
std::string PinRole(const plat::ks::client::PinFactoryInfo& pin);
// The pin of a filter whose category is `category`; false when there is none.
bool FindPin(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
             const GUID& category, ULONG* pinId);

// A pin medium as "{set} id N".
std::string MediumText(const KSPIN_MEDIUM& medium);

// UTF-16 text as UTF-8 (the characters the driver writes are all in the basic plane).
std::string Narrow(const std::u16string& text);

}  // namespace qncap
