/*
 * Implements counted UTF-16 strings, a bounded printf-style formatter, and search and replace on
 * plain wide buffers. Lengths in a UNICODE_STRING are bytes while the helpers work in characters,
 * so the code converts by two at each crossing. Copy and append check the destination's shape
 * first and add a terminator only when there is room for one. The formatter sends its output
 * through one writer that cuts at the buffer's end, and the case-insensitive calls share a single
 * upper-casing function that maps one unit to one unit.
 */
#include "platform/kernel/ustring.h"

#include <cstring>
#include <functional>

#include "platform/kernel/host/unicode.h"

namespace {

constexpr SIZE_T kMaxCountedCharacters = 32766;  // a USHORT byte length, even, with a terminator

// MaximumLength may be odd, but Length may not. A null buffer is accepted only with zero capacity,
// which also forces Length to 0, so a writer that finds room has a buffer to write to.
bool WellFormed(PCUNICODE_STRING s) {
    return s != nullptr && s->Length <= s->MaximumLength && s->Length % 2 == 0 &&
           (s->Buffer != nullptr || s->MaximumLength == 0);
}

// A null string or a null buffer counts as empty, which lets callers skip their own null checks.
SIZE_T Characters(PCUNICODE_STRING s) {
    if (s == nullptr || s->Buffer == nullptr)
        return 0;
    return s->Length / 2;
}

// Returns max when no terminator lies in the first max characters, and never reads past them.
SIZE_T BoundedLength(PCWSTR text, SIZE_T max) {
    SIZE_T n = 0;
    while (n < max && text[n] != 0)
        ++n;
    return n;
}

NTSTATUS Append(PUNICODE_STRING destination, PCWSTR source, SIZE_T characters) {
    if (!WellFormed(destination))
        return STATUS_INVALID_PARAMETER;
    // Comes before any use of source, which may be null when there is nothing to append.
    if (characters == 0)
        return STATUS_SUCCESS;
    const SIZE_T bytes = characters * 2;
    // WellFormed has ensured Length <= MaximumLength, so the difference cannot be negative. With
    // Length 6 and MaximumLength 12, three characters fit and fill the buffer, leaving no
    // terminator; a fourth is refused and nothing is written.
    if (bytes > SIZE_T(destination->MaximumLength - destination->Length)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // The source may overlap the destination, as when a string is appended to itself.
    std::memmove(destination->Buffer + destination->Length / 2, source, bytes);
    destination->Length = static_cast<USHORT>(destination->Length + bytes);
    if (destination->Length + 2 <= destination->MaximumLength) {
        destination->Buffer[destination->Length / 2] = 0;
    }
    return STATUS_SUCCESS;
}

}  // namespace

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    if (destination == nullptr)
        return;
    if (source == nullptr) {
        *destination = UNICODE_STRING{0, 0, nullptr};
        return;
    }
    const SIZE_T n = BoundedLength(source, kMaxCountedCharacters);
    destination->Length = static_cast<USHORT>(n * 2);
    // A text longer than the limit is cut at 32766 characters; source[n] is then not zero, so both
    // lengths are 65532 and no terminator is counted.
    destination->MaximumLength = static_cast<USHORT>(source[n] == 0 ? n * 2 + 2 : n * 2);
    // The string borrows the caller's text without copying it, so the text must outlive the
    // string, and writing through Buffer changes the text itself.
    destination->Buffer = const_cast<PWSTR>(source);
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    if (!WellFormed(destination))
        return;
    // Truncates silently to whole characters: five characters into a MaximumLength of 7 copy 6
    // bytes, and the one byte left over is too little for a terminator. A null source empties the
    // destination.
    const SIZE_T bytes = std::min<SIZE_T>(Characters(source) * 2, destination->MaximumLength & ~1u);
    if (bytes > 0)
        std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = static_cast<USHORT>(bytes);
    if (bytes + 2 <= destination->MaximumLength)
        destination->Buffer[bytes / 2] = 0;
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
    if (source == nullptr)
        return WellFormed(destination) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    // One character more than a counted string can hold is enough to know it will not fit.
    return Append(destination, source, BoundedLength(source, kMaxCountedCharacters + 2));
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    if (source != nullptr && !WellFormed(source))
        return STATUS_INVALID_PARAMETER;
    // A null source appends nothing, but the destination is still checked.
    return Append(destination, source == nullptr ? nullptr : source->Buffer, Characters(source));
}

// Orders by UTF-16 unit value, not by language rules. Ignoring case, a against B gives 65 - 66 =
// -1; with case it gives 97 - 66 = 31. When one string is a prefix of the other, the shorter sorts
// first.
LONG RtlCompareUnicodeString(PCUNICODE_STRING s1, PCUNICODE_STRING s2, BOOLEAN caseInsensitive) {
    const SIZE_T n1 = Characters(s1);
    const SIZE_T n2 = Characters(s2);
    for (SIZE_T i = 0; i < std::min(n1, n2); ++i) {
        WCHAR a = s1->Buffer[i];
        WCHAR b = s2->Buffer[i];
        if (caseInsensitive) {
            a = RtlUpcaseUnicodeChar(a);
            b = RtlUpcaseUnicodeChar(b);
        }
        if (a != b)
            return LONG(a) - LONG(b);
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING s1, PCUNICODE_STRING s2, BOOLEAN caseInsensitive) {
    // Unequal lengths settle the answer early, which holds without case too because upper-casing
    // never changes the length.
    return Characters(s1) == Characters(s2) &&
           RtlCompareUnicodeString(s1, s2, caseInsensitive) == 0;
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) {
    const auto up = [](unsigned v) { return static_cast<WCHAR>(v); };
    if (c < u'a')
        return c;
    if (c <= u'z')
        return up(c - 32);
    if (c < 0xE0)
        return c;
    if (c <= 0xFE)
        return c == 0xF7 ? c : up(c - 32);  // Latin-1 letters, not the division sign
    // The one letter of this block whose upper case lies outside Latin-1.
    if (c == 0xFF)
        return 0x178;
    if (c <= 0x17F) {  // Latin Extended-A: case pairs, upper case first, except in two runs
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool unpaired =
            c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F;
        if (unpaired)
            return c;
        // In most of the block the upper case is even, so 0x101 becomes 0x100; in the two runs it
        // is odd, so 0x13A becomes 0x139.
        const bool lower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? up(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB)
        return c == 0x3C2 ? WCHAR(0x3A3) : up(c - 32);  // Greek
    if (c == 0x3AC)
        return 0x386;
    // The accented Greek letters do not keep the distance of 32: 0x3AD goes to 0x388, and 0x3CD
    // below goes to 0x38E.
    if (c >= 0x3AD && c <= 0x3AF)
        return up(c - 37);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return up(c - 63);
    if (c >= 0x430 && c <= 0x44F)
        return up(c - 32);  // Cyrillic
    if (c >= 0x450 && c <= 0x45F)
        return up(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return up(c - 32);  // full-width Latin
    // Whatever has no rule above stays as it is, surrogates included, so characters beyond the
    // 16-bit range match only themselves.
    return c;
}

// ---- formatting ----

namespace plat::detail {
namespace {

class WideOutput {
  public:
    // One character is held back for the terminator, so characters must be at least 1; FormatWide
    // checks that before it builds the writer.
    WideOutput(PWSTR buffer, SIZE_T characters) : buffer_(buffer), room_(characters - 1) {}

    void Put(WCHAR c) {
        if (cut_)
            return;
        if (length_ < room_) {
            buffer_[length_++] = c;
        } else {
            cut_ = true;
        }
    }
    // Stops at the cut, so a wide field in a small buffer costs no more than the room left.
    void Repeat(WCHAR c, SIZE_T n) {
        for (SIZE_T i = 0; i < n && !cut_; ++i)
            Put(c);
    }
    // Terminates the text; a cut never leaves half of a surrogate pair behind.
    NTSTATUS Finish() {
        // With room for two units, a letter followed by D83D DE00 stores the letter and D83D; the
        // cut then drops D83D.
        if (cut_ && length_ > 0 && buffer_[length_ - 1] >= 0xD800 &&
            buffer_[length_ - 1] <= 0xDBFF) {
            --length_;
        }
        buffer_[length_] = 0;
        return cut_ ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }
    // Empties the buffer, so a failed format leaves no partial text behind.
    NTSTATUS Fail() {
        buffer_[0] = 0;
        return STATUS_INVALID_PARAMETER;
    }

  private:
    PWSTR buffer_;
    SIZE_T room_;
    SIZE_T length_ = 0;
    bool cut_ = false;
};

struct FieldFormat {
    bool left = false;
    bool zero = false;
    SIZE_T width = 0;
};

// Writes `body` (of `n` units, produced by `emit`) padded to the field's width; `sign` goes before
// zero padding.
template <typename Emit>
void Padded(WideOutput& out, const FieldFormat& field, WCHAR sign, SIZE_T n, bool numeric,
            Emit emit) {
    // For -42 in width 6 the total is 3 and the padding 3: plain gives three spaces and -42, zero
    // gives -00042, and left gives -42 and three spaces. Left wins over zero, and text is padded
    // with spaces even when zero is set.
    const SIZE_T total = n + (sign != 0 ? 1 : 0);
    const SIZE_T pad = field.width > total ? field.width - total : 0;
    if (!field.left && !(field.zero && numeric))
        out.Repeat(u' ', pad);
    if (sign != 0)
        out.Put(sign);
    if (!field.left && field.zero && numeric)
        out.Repeat(u'0', pad);
    emit();
    if (field.left)
        out.Repeat(u' ', pad);
}

void Number(WideOutput& out, const FieldFormat& field, ULONGLONG magnitude, bool negative,
            unsigned base, bool upper) {
    // Digits are produced last to first and written out in reverse. The largest 64-bit value has
    // 20 decimal digits, so 24 is enough for bases 10 and 16.
    char digits[24];
    SIZE_T n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The body runs at least once, so zero prints as one digit.
    do {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    Padded(out, field, negative ? u'-' : 0, n, true, [&] {
        while (n > 0)
            out.Put(static_cast<WCHAR>(digits[--n]));
    });
}

// The bits of an integer argument at the width of its own type.
ULONGLONG UnsignedBits(const FormatArg& arg) {
    // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. For a
    // 4-byte argument the mask keeps the low 32 bits, so a sign-extended -1 prints as ffffffff in
    // hexadecimal.
    return arg.bytes >= 8 ? arg.u : arg.u & ((1ULL << (arg.bytes * 8)) - 1);
}

}  // namespace

// Each conversion takes one argument of a matching kind, and too few or too many arguments fail
// the call. Parsing goes on after the output is cut, so a bad format is reported as
// STATUS_INVALID_PARAMETER even when the text would also overflow.
NTSTATUS FormatWide(PWSTR buffer, SIZE_T characters, PCWSTR format, const FormatArg* args,
                    SIZE_T count) {
    if (buffer == nullptr || characters == 0 || characters > NTSTRSAFE_MAX_CCH) {
        return STATUS_INVALID_PARAMETER;
    }
    WideOutput out(buffer, characters);
    if (format == nullptr)
        return out.Fail();
    SIZE_T next = 0;
    for (PCWSTR p = format; *p != 0; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.Put(u'%');
            continue;
        }
        FieldFormat field;
        for (; *p == u'-' || *p == u'0'; ++p)
            (*p == u'-' ? field.left : field.zero) = true;
        for (int digits = 0; *p >= u'0' && *p <= u'9'; ++p) {
            // Limits the width to 9999, which also keeps the sum from overflowing.
            if (++digits > 4)
                return out.Fail();
            field.width = field.width * 10 + (*p - u'0');
        }
        // Length modifiers: h marks a narrow string; w, l and ll change nothing (the argument's
        // own type decides).
        bool narrow = false;
        if (*p == u'h') {
            narrow = true, ++p;
        } else if (*p == u'w') {
            ++p;
        } else if (*p == u'l') {
            ++p;
            if (*p == u'l')
                ++p;
        }
        const WCHAR conversion = *p;
        // Also catches a format that ends right after the percent sign, before the loop could step
        // past the terminator.
        if (conversion == 0 || next >= count)
            return out.Fail();
        const FormatArg& arg = args[next++];
        const bool integer =
            arg.kind == FormatArg::Kind::Signed || arg.kind == FormatArg::Kind::Unsigned;
        switch (conversion) {
            case u'd':
            case u'i': {
                if (!integer || narrow)
                    return out.Fail();
                const bool negative =
                    arg.kind == FormatArg::Kind::Signed && static_cast<LONGLONG>(arg.u) < 0;
                // Negating in unsigned arithmetic also covers the most negative value.
                Number(out, field, negative ? 0 - arg.u : arg.u, negative, 10, false);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
                if (!integer || narrow)
                    return out.Fail();
                // A negative signed argument is accepted and shown as its bits: a 4-byte -1 prints
                // as 4294967295 with u.
                Number(out, field, UnsignedBits(arg), false, conversion == u'u' ? 10 : 16,
                       conversion == u'X');
                break;
            case u's':
                if (narrow) {
                    if (arg.kind != FormatArg::Kind::Narrow || arg.narrow == nullptr)
                        return out.Fail();
                    // Narrow text is read as UTF-8, with bad sequences replaced, and the field
                    // width counts the converted UTF-16 units.
                    const std::u16string text = plat::unicode::ToUtf16(arg.narrow);
                    Padded(out, field, 0, text.size(), false, [&] {
                        for (char16_t c : text)
                            out.Put(c);
                    });
                } else {
                    if (arg.kind != FormatArg::Kind::Wide || arg.wide == nullptr)
                        return out.Fail();
                    SIZE_T n = 0;
                    // The argument must be terminated, since its whole length is measured before
                    // any of it is written.
                    while (arg.wide[n] != 0)
                        ++n;
                    Padded(out, field, 0, n, false, [&] {
                        for (SIZE_T i = 0; i < n; ++i)
                            out.Put(arg.wide[i]);
                    });
                }
                break;
            default:
                return out.Fail();
        }
    }
    if (next != count)
        return out.Fail();
    return out.Finish();
}

}  // namespace plat::detail

// ---- search and placeholders ----

LONG_PTR WideFindInsensitive(PCWSTR text, SIZE_T textCharacters, PCWSTR pattern,
                             SIZE_T patternCharacters) {
    // An empty pattern matches at index 0, even when text is null.
    if (patternCharacters == 0)
        return 0;
    if (text == nullptr || pattern == nullptr || patternCharacters > textCharacters)
        return -1;
    // Adding to start, instead of subtracting the lengths, keeps the unsigned bound plain; both
    // lengths are explicit, so zeros in the text do not end the search.
    for (SIZE_T start = 0; start + patternCharacters <= textCharacters; ++start) {
        SIZE_T i = 0;
        while (i < patternCharacters &&
               RtlUpcaseUnicodeChar(text[start + i]) == RtlUpcaseUnicodeChar(pattern[i])) {
            ++i;
        }
        if (i == patternCharacters)
            return static_cast<LONG_PTR>(start);
    }
    return -1;
}

NTSTATUS WideReplaceFirst(PWSTR buffer, SIZE_T characters, PCWSTR placeholder, PCWSTR replacement) {
    if (buffer == nullptr || characters == 0 || characters > NTSTRSAFE_MAX_CCH ||
        placeholder == nullptr || replacement == nullptr || placeholder[0] == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // The replacement must not live inside the buffer that is about to move.
    const std::less<const WCHAR*> before;
    // std::less gives a total order even for pointers into unrelated arrays, where the built-in
    // comparison promises none.
    if (!before(replacement, buffer) && before(replacement, buffer + characters)) {
        return STATUS_INVALID_PARAMETER;
    }
    const SIZE_T length = BoundedLength(buffer, characters);
    if (length == characters)
        return STATUS_INVALID_PARAMETER;  // not terminated
    // A placeholder longer than the buffer is measured as characters, which exceeds length and so
    // ends as not found.
    const SIZE_T placeholderLength = BoundedLength(placeholder, characters);
    if (placeholderLength > length)
        return STATUS_NOT_FOUND;
    SIZE_T at = 0;
    // Unlike WideFindInsensitive, this match is exact in case.
    while (at + placeholderLength <= length &&
           std::memcmp(buffer + at, placeholder, placeholderLength * 2) != 0) {
        ++at;
    }
    if (at + placeholderLength > length)
        return STATUS_NOT_FOUND;
    const SIZE_T replacementLength = BoundedLength(replacement, characters);
    // In a buffer of 8, replacing 2 of 6 characters by 3 needs 6 - 2 + 3 + 1 = 8 and fits;
    // replacing them by 4 needs 9, and the buffer is left untouched.
    if (length - placeholderLength + replacementLength + 1 > characters) {
        return STATUS_BUFFER_OVERFLOW;
    }
    const SIZE_T tail = length - at - placeholderLength + 1;  // with the terminator
    // The tail moves before the replacement is written, because a longer replacement would
    // overwrite its start; memmove is needed as the two ranges can overlap.
    std::memmove(buffer + at + replacementLength, buffer + at + placeholderLength, tail * 2);
    std::memcpy(buffer + at, replacement, replacementLength * 2);
    return STATUS_SUCCESS;
}
