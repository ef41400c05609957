/*
 * Turns the registry store into text and back. Loading walks the text once, line by line: a
 * section line selects or creates a key, and the value lines after it are added to that key until
 * the next section. Input that is not valid is counted and reported with its line number while
 * parsing goes on. Writing walks the key tree depth first, so a parent's section comes before
 * those of its subkeys. Both directions must agree on escapes, limits and line continuation, so a
 * change to one form needs the matching change on the other side.
 */
#include "platform/kernel/src/registry_file.h"

#include <bit>
#include <cstring>
#include <optional>
#include <set>

#include "platform/kernel/host/unicode.h"

namespace plat::detail::reg {

// Numbers and UTF-16 text are copied to and from value data with memcpy, so a big-endian build
// would store their bytes swapped.
static_assert(std::endian::native == std::endian::little, "value data is kept little-endian");

namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
// Three characters a byte makes 75, plus two blanks of indent and the backslash: a full
// continuation line is 78 characters.
constexpr size_t kBytesPerHexLine = 25;
// A value line with all its continuation lines: the name, and hex data of the largest value.
constexpr size_t kMaxLogicalBytes = kMaxLineBytes + 3 * kMaxValueDataBytes + 64;

// Takes one to eight digits in either case. The cap on length is what keeps the shift from
// dropping high bits. "2a" gives 2, then 2 * 16 + 10 = 42.
std::optional<uint32_t> ParseHex32(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// Expects exactly two digits a byte with single commas between and no blanks. Empty text is valid
// and gives no bytes, but a trailing comma is refused: for "01," the second round needs two
// characters at position 3 and finds none.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    if (text.empty())
        return bytes;
    for (size_t pos = 0;; pos += 3) {
        // Tested before the byte is added, so data of exactly the largest size still passes.
        if (bytes.size() >= kMaxValueDataBytes || pos + 2 > text.size())
            return std::nullopt;
        const auto byte = ParseHex32(text.substr(pos, 2));
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*byte));
        if (pos + 2 == text.size())
            return bytes;
        if (text[pos + 2] != ',')
            return std::nullopt;
    }
}

// Reads a quoted string at `pos` (on the opening quote) with \\ and \" escapes, leaving `pos`
// after the closing quote; nothing when it is not well-formed UTF-8 or not closed.
std::optional<std::u16string> ParseQuoted(std::string_view line, size_t& pos) {
    std::string raw;
    // Working on single bytes is sound because a quote or backslash byte never occurs inside a
    // multi-byte UTF-8 sequence. The encoding is checked once, over the whole unescaped string.
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return plat::unicode::ToUtf16Strict(raw);
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return std::nullopt;
            c = line[pos];
            if (c != '\\' && c != '"')
                return std::nullopt;
        }
        raw.push_back(c);
    }
    return std::nullopt;
}

// Used by both the reader and the writer, so text the writer puts in quotes is not refused for its
// characters on loading. It also keeps line breaks out of quoted data.
bool HasControlCharacter(std::u16string_view text) {
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Good for one Run. The helpers share the read position, so any of them that calls Next consumes
// lines the main loop will then not see.
class Parser {
  public:
    Parser(std::string_view text, Store& store, int64_t now)
        : text_(text), store_(store), now_(now) {}

    ParseResult Run() {
        // A UTF-8 byte order mark would otherwise make the header comparison fail.
        if (text_.starts_with("\xEF\xBB\xBF"))
            text_.remove_prefix(3);
        std::string_view line;
        bool first = true;
        bool ended = false;
        for (Read r; (r = Next(line)) != Read::End; first = false) {
            if (first && line == kFileHeader)
                continue;
            // Only reported: the line is still handled below as ordinary content, so a file
            // without its header loads what it can.
            if (first)
                Problem("the header line is missing");
            if (r == Read::TooLong) {
                Problem("line too long");
                // The values that follow belong to the section that could not be read. Without the
                // reset they would be added to the key before it.
                if (line.starts_with('['))
                    current_ = nullptr;
                SkipContinuations(line);
                continue;
            }
            if (ended) {
                if (!IsBlank(line))
                    Problem("text after the end line");
                continue;
            }
            if (IsBlank(line))
                continue;
            if (line[0] == ';') {
                // Other lines starting with a semicolon are comments. After the end line, anything
                // but blank lines is reported and ignored.
                ended = line == kFileEnd;
                continue;
            }
            if (line[0] == '[') {
                Section(line);
            } else if (line[0] == '@' || line[0] == '"') {
                ValueLine(line);
            } else {
                Problem("neither a section nor a value");
                SkipContinuations(line);
            }
        }
        if (!ended)
            Problem("the end line is missing (the file was cut short)");
        return std::move(result_);
    }

  private:
    enum class Read { Line, TooLong, End };

    // The next line without its end of line; a last line without one counts as cut off.
    Read Next(std::string_view& line) {
        if (pos_ >= text_.size())
            return Read::End;
        ++lineNumber_;
        const size_t end = text_.find('\n', pos_);
        // The partial line is dropped, not parsed, since a shortened value could still look valid.
        // Moving to the end of the text makes later calls return End without reporting again.
        if (end == text_.npos) {
            Problem("the last line has no end of line (the file was cut short)");
            pos_ = text_.size();
            return Read::End;
        }
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // An overlong line is still handed out, so the caller can look at its first character and
        // its trailing backslash.
        return line.size() > kMaxLineBytes ? Read::TooLong : Read::Line;
    }

    void Problem(const std::string& what) {
        if (result_.problems.size() < kMaxReportedProblems) {
            result_.problems.push_back("line " + std::to_string(lineNumber_) + ": " + what);
        }
        // Counts past the cap on stored messages, so the total stays right when the list is full.
        ++result_.problemCount;
    }

    static bool IsBlank(std::string_view line) {
        return line.find_first_not_of(" \t") == line.npos;
    }

    // Joins a value line with the lines that continue it (each ending in a backslash), leading
    // blanks of the continuation lines removed. False when the whole is too long.
    bool Logical(std::string_view line, std::string& joined) {
        bool fits = true;
        joined.clear();
        for (;;) {
            const bool continued = line.ends_with('\\');
            if (continued)
                line.remove_suffix(1);
            // Once the limit is passed nothing more is appended, but reading goes on to the last
            // continuation line. Stopping early would leave the rest to be taken for new lines.
            if (joined.size() + line.size() > kMaxLogicalBytes)
                fits = false;
            if (fits)
                joined.append(line);
            if (!continued)
                return fits;
            if (Next(line) == Read::End)
                return false;
            const size_t start = line.find_first_not_of(" \t");
            line.remove_prefix(start == line.npos ? line.size() : start);
        }
    }

    // Consumes the rest of a rejected line, so that its continuations do not each raise a problem
    // of their own.
    void SkipContinuations(std::string_view line) {
        while (line.ends_with('\\') && Next(line) != Read::End) {
        }
    }

    void Section(std::string_view line) {
        // Cleared first, so every early return below leaves the values of a rejected section
        // without a key to land in.
        current_ = nullptr;
        if (!line.ends_with(']'))
            return Problem("a section without its closing bracket");
        const auto path = plat::unicode::ToUtf16Strict(line.substr(1, line.size() - 2));
        if (!path || path->size() > kMaxPathChars || !path->starts_with(u'\\')) {
            return Problem("a section whose key path is not valid");
        }
        const auto parts = SplitPath(std::u16string_view(*path).substr(1));
        // The first part names the root, which exists already and does not count towards the
        // depth: \Registry\A\B has three parts and depth 2.
        if (!parts || !SameName((*parts)[0], u"Registry") || parts->size() - 1 > kMaxDepth) {
            return Problem("a section whose key path is not valid");
        }
        Key* key = store_.Root();
        for (size_t i = 1; i < parts->size(); ++i) {
            const std::u16string_view part = (*parts)[i];
            Key* sub = key->FindSubkey(part);
            if (sub == nullptr) {
                // These checks apply just to keys about to be created; one already in the store is
                // entered as it is.
                if (!IsValidKeyName(part) || !store_.MayHaveNewSubkeys(key)) {
                    return Problem("a section whose key path is not valid");
                }
                sub = Store::AddSubkey(key, part, false, now_);
            }
            key = sub;
        }
        // A repeated section is reported but still becomes current, so its values are merged into
        // the same key.
        if (!sectionsSeen_.insert(key).second)
            Problem("a key given a second section");
        current_ = key;
    }

    void ValueLine(std::string_view first) {
        std::string joined;
        // Joined before the section is checked, because the continuation lines must be consumed
        // even when the value is going to be refused.
        if (!Logical(first, joined))
            return Problem("value too long");
        std::string_view line = joined;
        if (current_ == nullptr)
            return Problem("a value outside a valid section");
        size_t pos = 0;
        std::u16string name;
        if (line[0] == '@') {
            pos = 1;
        } else {
            auto quoted = ParseQuoted(line, pos);
            if (!quoted || !IsValidValueName(*quoted))
                return Problem("a value name that is not valid");
            name = std::move(*quoted);
        }
        if (pos >= line.size() || line[pos] != '=')
            return Problem("a value without '='");
        Value value;
        value.name = std::move(name);
        if (!Data(line.substr(pos + 1), value))
            return Problem("value data that is not valid");
        // The first value of a name wins; a later one is dropped.
        if (current_->FindValue(value.name) != nullptr)
            return Problem("a value given twice");
        current_->values.push_back(std::move(value));
    }

    // May leave `value` half filled when it returns false, so the caller must discard it then.
    static bool Data(std::string_view data, Value& value) {
        if (data.starts_with('"')) {
            size_t pos = 0;
            auto text = ParseQuoted(data, pos);
            // The closing quote must end the line, and the size limit includes the terminator:
            // "ab" takes (2 + 1) * 2 = 6 bytes.
            if (!text || pos != data.size() || HasControlCharacter(*text) ||
                (text->size() + 1) * 2 > kMaxValueDataBytes) {
                return false;
            }
            text->push_back(u'\0');
            value.type = kRegSz;
            value.data.resize(text->size() * 2);
            std::memcpy(value.data.data(), text->data(), value.data.size());
            return true;
        }
        if (data.starts_with("dword:")) {
            const auto number = ParseHex32(data.substr(6));
            if (!number)
                return false;
            value.type = kRegDword;
            value.data.resize(4);
            std::memcpy(value.data.data(), &*number, 4);
            return true;
        }
        std::string_view bytes;
        if (data.starts_with("hex:")) {
            value.type = kRegBinary;
            bytes = data.substr(4);
        } else if (data.starts_with("hex(")) {
            const size_t close = data.find("):");
            if (close == data.npos)
                return false;
            // For "hex(7):41,00" the bracket closes at 5, so the type is the one digit at 4 and
            // the bytes start at 7. Empty brackets are refused, as there is no digit to read.
            const auto type = ParseHex32(data.substr(4, close - 4));
            if (!type)
                return false;
            value.type = *type;
            bytes = data.substr(close + 2);
        } else {
            return false;
        }
        auto parsed = ParseHexBytes(bytes);
        if (!parsed)
            return false;
        value.data = std::move(*parsed);
        return true;
    }

    // A view of the caller's text, which must outlive the parser.
    std::string_view text_;
    Store& store_;
    int64_t now_;
    size_t pos_ = 0;
    size_t lineNumber_ = 0;
    // The key that receives values, or null while no valid section is open.
    Key* current_ = nullptr;
    std::set<const Key*> sectionsSeen_;
    ParseResult result_;
};

// ---- writing ----

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Writes the lowest `digits` hex digits, highest first: 0x2a gives "0000002a" with 8 and "2a" with
// 2. Higher digits are dropped, so callers must ask for enough.
void AppendHex8(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

// The text of a REG_SZ when it reads back as exactly the same bytes: terminated once, at the
// end, with no control characters and no unpaired surrogates.
std::optional<std::string> TextForm(const std::vector<uint8_t>& data) {
    // Empty data has no terminator and cannot be told apart from "" in text form, which reads back
    // as two zero bytes. It is therefore written as hex.
    if (data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), data.size());
    if (text.back() != 0)
        return std::nullopt;
    text.pop_back();
    if (text.find(u'\0') != text.npos || HasControlCharacter(text))
        return std::nullopt;
    return plat::unicode::ToUtf8Strict(text);
}

void AppendValue(std::string& out, const Value& value) {
    const size_t lineStart = out.size();
    if (value.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, plat::unicode::ToUtf8(value.name));
    }
    out.push_back('=');
    if (value.type == kRegDword && value.data.size() == 4) {
        uint32_t number;
        std::memcpy(&number, value.data.data(), 4);
        out += "dword:";
        AppendHex8(out, number, 8);
        out.push_back('\n');
        return;
    }
    if (value.type == kRegSz) {
        if (const auto text = TextForm(value.data)) {
            const size_t nameEnd = out.size();
            AppendQuoted(out, *text);
            // Measured from the start of the line, so the name and the added escapes count too.
            // Quoted text cannot be continued on another line, while hex can.
            if (out.size() - lineStart <= kMaxLineBytes) {
                out.push_back('\n');
                return;
            }
            out.resize(nameEnd);  // too long for one line: written as hex below
        }
    }
    if (value.type == kRegBinary) {
        out += "hex:";
    } else {
        out += "hex(";
        int digits = 1;
        // Finds the fewest digits that hold the type: 7 takes one, 0x1f takes two, and 0 still
        // takes one. The bound of 8 also prevents a shift by 32, which is undefined.
        while (digits < 8 && (value.type >> (4 * digits)) != 0)
            ++digits;
        AppendHex8(out, value.type, digits);
        out += "):";
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        // Breaks before bytes 25, 50 and so on, after the comma. The reader removes the backslash
        // and the indent, so the joined text is one unbroken list.
        if (i > 0 && i % kBytesPerHexLine == 0)
            out += "\\\n  ";
        AppendHex8(out, value.data[i], 2);
    }
    out.push_back('\n');
}

// `path` is one buffer shared by the whole recursion: each call appends its own name and cuts it
// off again before returning.
void AppendKey(std::string& out, const Store& store, const Key& key, std::string& path) {
    // Leaves out the whole subtree, not just this key.
    if (key.isVolatile)
        return;
    const size_t pathLength = path.size();
    path.push_back('\\');
    path += plat::unicode::ToUtf8(key.name);
    // A fixed key is already in the store when a file is loaded, so it needs a section only to
    // carry values. Its subkeys are visited either way.
    if (!store.IsFixed(&key) || !key.values.empty()) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const Value& value : key.values)
            AppendValue(out, value);
    }
    for (const auto& [folded, sub] : key.subkeys)
        AppendKey(out, store, *sub, path);
    path.resize(pathLength);
}

}  // namespace

ParseResult ParseStoreText(std::string_view text, Store& store, int64_t now) {
    return Parser(text, store, now).Run();
}

std::string FormatStoreText(const Store& store) {
    std::string out(kFileHeader);
    out.push_back('\n');
    std::string path;
    AppendKey(out, store, *store.Root(), path);
    out.push_back('\n');
    // The reader takes a file without this line as cut short, so it must come after the last key.
    out += kFileEnd;
    out.push_back('\n');
    return out;
}

}  // namespace plat::detail::reg
