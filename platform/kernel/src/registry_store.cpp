/*
 * Implements the key tree in memory and the name rules it rests on. A key owns its subkeys through
 * a map sorted by folded name and points back to its parent without owning it, so lookups descend
 * through the maps while depth and path come from climbing the parents. Textual paths are cut up
 * by SplitPath and then followed by Walk or Find. Nothing here locks, and AddSubkey checks neither
 * names, limits nor duplicates, so callers must do so first.
 */
#include "platform/kernel/src/registry_store.h"

#include "platform/kernel/host/unicode.h"
#include "platform/kernel/ustring.h"

namespace plat::detail::reg {

// Works unit by unit, so the length never changes; "Machine" and "MACHINE" fold to the same map
// key.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = RtlUpcaseUnicodeChar(c);
    return folded;
}

// Gives the same answer as comparing two folded names, but without allocating.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (RtlUpcaseUnicodeChar(a[i]) != RtlUpcaseUnicodeChar(b[i]))
            return false;
    }
    return true;
}

namespace {
bool HasControlCharacter(std::u16string_view name) {
    for (char16_t c : name) {
        // Units 0x80 to 0x9F are let through.
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}
}  // namespace

bool IsValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxKeyNameChars && name.find(u'\\') == name.npos &&
           !HasControlCharacter(name) && plat::unicode::IsWellFormed(name);
}

// Unlike a key name, a value name may contain a backslash.
bool IsValidValueName(std::u16string_view name) {
    return name.size() <= kMaxValueNameChars && !HasControlCharacter(name) &&
           plat::unicode::IsWellFormed(name);
}

Key* Key::FindSubkey(std::u16string_view subkeyName) const {
    auto it = subkeys.find(Fold(subkeyName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// Searches linearly, since values keep their order of adding. The pointer goes into the vector, so
// adding or removing values can invalidate it.
Value* Key::FindValue(std::u16string_view valueName) {
    for (Value& v : values) {
        if (SameName(v.name, valueName))
            return &v;
    }
    return nullptr;
}

// \Registry\Machine has depth 1. A detached key has no parent and counts as 0.
size_t Key::Depth() const {
    size_t depth = 0;
    for (const Key* k = parent; k != nullptr; k = k->parent)
        ++depth;
    return depth;
}

// Each key adds its name and one backslash: \Registry\Machine gives (1 + 8) + (1 + 7) = 17.
size_t Key::PathLength() const {
    size_t length = 0;
    for (const Key* k = this; k != nullptr; k = k->parent)
        length += 1 + k->name.size();
    return length;
}

std::u16string Key::Path() const {
    std::vector<const Key*> chain;
    for (const Key* k = this; k != nullptr; k = k->parent)
        chain.push_back(k);
    std::u16string path;
    path.reserve(PathLength());
    // The chain was gathered from the key upwards, so it is read backwards to put the topmost name
    // first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'\\';
        path += (*it)->name;
    }
    return path;
}

// The views point into the caller's text, which must outlive them. An empty path also gives
// nothing, as its single component is empty.
std::optional<std::vector<std::u16string_view>> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> components;
    size_t start = 0;
    while (true) {
        const size_t end = path.find(u'\\', start);
        const std::u16string_view part =
            path.substr(start, end == path.npos ? path.npos : end - start);
        if (part.empty())
            return std::nullopt;
        components.push_back(part);
        if (end == path.npos)
            return components;
        start = end + 1;
    }
}

Store::Store() : root_(std::make_shared<Key>()) {
    root_->name = u"Registry";
    AddSubkey(root_.get(), u"Machine", false, 0);
    AddSubkey(root_.get(), u"User", false, 0);
}

bool Store::IsFixed(const Key* key) const {
    return key == root_.get() || key->parent == root_.get();
}

// With no components the result is start itself.
Key* Store::Walk(Key* start, const std::vector<std::u16string_view>& components) {
    Key* key = start;
    for (std::u16string_view part : components) {
        key = key->FindSubkey(part);
        if (key == nullptr)
            return nullptr;
    }
    return key;
}

Key* Store::Find(const std::vector<std::u16string_view>& components) const {
    return Walk(root_.get(), components);
}

// The name must not be in use below parent: emplace keeps an existing entry, and the new key would
// be destroyed while its pointer is returned.
Key* Store::AddSubkey(Key* parent, std::u16string_view name, bool isVolatile, int64_t now) {
    auto key = std::make_shared<Key>();
    key->name = std::u16string(name);
    key->parent = parent;
    key->isVolatile = isVolatile;
    key->lastWrite = now;
    Key* raw = key.get();
    parent->subkeys.emplace(Fold(name), std::move(key));
    return raw;
}

// The key must have a parent, so never \Registry. Its own subkeys stay attached to it.
std::shared_ptr<Key> Store::Detach(Key* key) {
    Key* parent = key->parent;
    auto it = parent->subkeys.find(Fold(key->name));
    // Taken out of the map before the erase, which could otherwise destroy the key and its whole
    // subtree.
    std::shared_ptr<Key> held = std::move(it->second);
    parent->subkeys.erase(it);
    key->parent = nullptr;
    return held;
}

// Relies on no key of the same folded name having been added since the detach, as emplace would
// not replace it.
void Store::Reattach(Key* parent, std::shared_ptr<Key> key) {
    key->parent = parent;
    std::u16string folded = Fold(key->name);
    parent->subkeys.emplace(std::move(folded), std::move(key));
}

}  // namespace plat::detail::reg
