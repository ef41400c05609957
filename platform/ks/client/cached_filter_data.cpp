/*
 * Turns pin descriptions into a flat byte record and back. Serializing appends field after field
 * through Writer, with each pin's list counts ahead of the lists themselves. Parsing takes the
 * fields in the same order and widths through Reader, so a change on one side needs the same
 * change on the other. The parser fills a local result and hands it over only once the last byte
 * is accounted for.
 */
#include "platform/ks/client/cached_filter_data.h"

#include <cstring>

namespace plat::ks {
namespace {

constexpr uint32_t kMagic = 0x4446'4B51;  // "QKFD"
constexpr uint32_t kVersion = 1;
// Bounds that keep a damaged record from asking for absurd amounts of memory.
constexpr uint32_t kMaxPins = 1024;
constexpr uint32_t kMaxItemsPerPin = 65536;

class Writer {
  public:
    // Appends the value's memory as it lies, so T must be trivially copyable, and padding inside T
    // would end up in the record.
    template <typename T>
    void Put(const T& value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    std::vector<uint8_t> bytes;
};

class Reader {
  public:
    Reader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    template <typename T>
    bool Get(T* value) {
        // The position moves only after this check passes, so it never exceeds length_ and the
        // unsigned subtraction cannot wrap. With 3 bytes left, a 4-byte read fails and changes
        // neither the position nor *value.
        if (length_ - at_ < sizeof(T))
            return false;
        std::memcpy(value, bytes_ + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    size_t Left() const { return length_ - at_; }

  private:
    const uint8_t* bytes_;
    size_t length_;
    size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> SerializeCachedFilterData(const CachedFilterData& data) {
    Writer w;
    w.Put(kMagic);
    w.Put(kVersion);
    w.Put(static_cast<uint32_t>(data.pins.size()));
    for (const CachedPin& pin : data.pins) {
        w.Put(static_cast<uint32_t>(pin.output ? 1 : 0));
        w.Put(pin.instancesPossible);
        w.Put(pin.instancesNecessary);
        w.Put(pin.category);
        w.Put(static_cast<uint32_t>(pin.mediums.size()));
        w.Put(static_cast<uint32_t>(pin.mediaTypes.size()));
        for (const KSPIN_MEDIUM& m : pin.mediums) {
            w.Put(m.Set);
            w.Put(m.Id);
            w.Put(m.Flags);
        }
        for (const MediaType& t : pin.mediaTypes) {
            w.Put(t.major);
            w.Put(t.sub);
        }
    }
    return std::move(w.bytes);
}

bool ParseCachedFilterData(const uint8_t* bytes, size_t length, CachedFilterData* data) {
    if (bytes == nullptr)
        return false;
    Reader r(bytes, length);
    uint32_t magic = 0, version = 0, pins = 0;
    if (!r.Get(&magic) || !r.Get(&version) || !r.Get(&pins))
        return false;
    if (magic != kMagic || version != kVersion || pins > kMaxPins)
        return false;
    CachedFilterData parsed;
    for (uint32_t i = 0; i < pins; ++i) {
        CachedPin pin;
        uint32_t flags = 0, mediums = 0, types = 0;
        if (!r.Get(&flags) || !r.Get(&pin.instancesPossible) || !r.Get(&pin.instancesNecessary) ||
            !r.Get(&pin.category) || !r.Get(&mediums) || !r.Get(&types)) {
            return false;
        }
        if (flags > 1 || mediums > kMaxItemsPerPin || types > kMaxItemsPerPin)
            return false;
        pin.output = flags == 1;
        // A medium takes 24 bytes (a GUID and two 4-byte fields), a media type 32 (two GUIDs): 2
        // mediums and 1 type need 80 bytes. Because this is checked first, the loops below can
        // ignore the results of Get.
        if (r.Left() < size_t{mediums} * 24 + size_t{types} * 32)
            return false;
        for (uint32_t m = 0; m < mediums; ++m) {
            KSPIN_MEDIUM medium{};
            r.Get(&medium.Set);
            r.Get(&medium.Id);
            r.Get(&medium.Flags);
            pin.mediums.push_back(medium);
        }
        for (uint32_t t = 0; t < types; ++t) {
            MediaType type{};
            r.Get(&type.major);
            r.Get(&type.sub);
            pin.mediaTypes.push_back(type);
        }
        parsed.pins.push_back(std::move(pin));
    }
    if (r.Left() != 0)
        return false;
    *data = std::move(parsed);
    return true;
}

}  // namespace plat::ks
