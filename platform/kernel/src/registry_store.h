// The registry in memory: a tree of keys below \Registry with typed values, names compared
// without regard to case and kept as they were first written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::detail::reg {

// Limits on what the store holds; the file loader applies the same ones, so that everything the
// store can hold also loads back.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
inline constexpr size_t kMaxPathChars = 32767;  // a full path, \Registry included
inline constexpr size_t kMaxDepth = 512;        // keys below \Registry
inline constexpr size_t kMaxValueDataBytes = size_t(1) << 20;
inline constexpr size_t kMaxStoreTextBytes = size_t(64) << 20;

struct Value {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

// The upper-case form under which names are compared.
std::u16string Fold(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);

// Key names: 1 to 255 units, no backslash, no control characters, no unpaired surrogates.
bool IsValidKeyName(std::u16string_view name);
// Value names: up to 16383 units (empty is the key's default value), no control characters, no
// unpaired surrogates.
bool IsValidValueName(std::u16string_view name);

struct Key : std::enable_shared_from_this<Key> {
    std::u16string name;
    Key* parent = nullptr;  // null for \Registry and for a deleted key
    std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name
    std::vector<Value> values;                               // in the order they were added
    bool isVolatile = false;
    bool deleted = false;
    int64_t lastWrite = 0;  // system time, 100 ns units

    Key* FindSubkey(std::u16string_view subkeyName) const;
    Value* FindValue(std::u16string_view valueName);
    // Keys between this one and \Registry (0 for \Registry itself).
    size_t Depth() const;
    size_t PathLength() const;
    std::u16string Path() const;
};

// Splits a path into its components; nothing when a component is empty (a doubled, leading or
// trailing backslash).
std::optional<std::vector<std::u16string_view>> SplitPath(std::u16string_view path);

class Store {
  public:
    Store();

    Key* Root() const { return root_.get(); }
    // \Registry, \Registry\Machine and \Registry\User always exist and cannot be deleted.
    bool IsFixed(const Key* key) const;
    // Whether a key may be created below `parent` (nothing but the fixed keys sits below
    // \Registry).
    bool MayHaveNewSubkeys(const Key* parent) const { return parent != root_.get(); }

    // The key reached by walking `components` from `start`, or null.
    static Key* Walk(Key* start, const std::vector<std::u16string_view>& components);
    // The key of an absolute path (components after "Registry"), or null.
    Key* Find(const std::vector<std::u16string_view>& components) const;

    static Key* AddSubkey(Key* parent, std::u16string_view name, bool isVolatile, int64_t now);
    // Unlinks a key from its parent; the returned pointer keeps it alive (to put it back).
    static std::shared_ptr<Key> Detach(Key* key);
    static void Reattach(Key* parent, std::shared_ptr<Key> key);

  private:
    std::shared_ptr<Key> root_;
};

}  // namespace plat::detail::reg
