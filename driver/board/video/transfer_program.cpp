/*
 * Turns a picture layout and a list of memory elements into the descriptors a transfer engine
 * runs. Build checks the input, AreaOf and one of the two planners reduce the picture to byte
 * positions per plane, and Walk moves one Cursor per plane through the elements, appending
 * descriptors line by line. Lines of different planes are interleaved in groups, each closed by a
 * flag and carrying a running line count as its tag. The program's length is the shared state: it
 * is reset first, grows with each descriptor and returns to 0 on failure, so a caller sees a whole
 * program or an empty one.
 */
#include "driver/board/video/transfer_program.h"

#include <algorithm>

#include "driver/board/video/pixel_formats.h"

namespace {

// One plane as the program walks it.
struct PlanePlan {
    // Offset of the plane's first emitted line in the destination; for a bottom-up picture, of
    // the end of that line (the walk goes backwards through the destination).
    ULONGLONG start;
    // Bytes from the start of one line to the start of the next; PlacePlane keeps it no smaller
    // than the end of the transferred part of a line.
    ULONG stride;
    ULONG lineBytes;
    ULONG lines;
};

// The whole walk: planes in stream order and how many luma lines open each group.
struct WalkPlan {
    ULONG planeCount;
    PlanePlan planes[3];
    // 2 when a plane has half the lines of luma, otherwise 1.
    ULONG lumaLinesPerGroup;
    ULONG lumaLines;
    bool bottomUp;
    // 0 leaves only the interrupt of the final descriptor.
    ULONG linesPerInterrupt;
};

// The part of the picture to transfer, in pixels and luma lines; AreaOf has checked that it is not
// empty and lies inside the picture.
struct Area {
    ULONG x0, y0, width, height;
};

NTSTATUS AreaOf(const TransferPicture& picture, Area* area) {
    if (picture.width == 0 || picture.height == 0)
        return STATUS_INVALID_PARAMETER;
    if (picture.rect == nullptr) {
        *area = {0, 0, picture.width, picture.height};
        return STATUS_SUCCESS;
    }
    const KS_RECT& r = *picture.rect;
    // The sign and order tests come first, so right and bottom are known to be positive when they
    // are cast to unsigned and compared with the picture size.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        static_cast<ULONGLONG>(r.right) > picture.width ||
        static_cast<ULONGLONG>(r.bottom) > picture.height) {
        return STATUS_INVALID_PARAMETER;
    }
    *area = {static_cast<ULONG>(r.left), static_cast<ULONG>(r.top),
             static_cast<ULONG>(r.right - r.left), static_cast<ULONG>(r.bottom - r.top)};
    return STATUS_SUCCESS;
}

// Places a plane's lines: `unitStart` and `units` horizontal units of `unitBytes` each, lines
// [row0, row0 + lines) of a plane at `offset` with `stride`.
NTSTATUS PlacePlane(ULONGLONG offset, ULONG stride, ULONGLONG xBytes, ULONGLONG lineBytes,
                    ULONG row0, ULONG lines, bool bottomUp, PlanePlan* plane) {
    // This keeps stride - lineBytes in Walk from going below zero, and it also bounds lineBytes to
    // 32 bits, so the narrowing cast below loses nothing.
    if (xBytes + lineBytes > stride || lineBytes == 0)
        return STATUS_INVALID_PARAMETER;
    // A bottom-up walk begins at the end of the lowest line. With stride 100, 80 bytes per line, 3
    // lines and no offsets, the start is 2 * 100 + 80 = 280, where a top-down walk starts at 0.
    const ULONG firstRow = bottomUp ? row0 + lines - 1 : row0;
    const ULONGLONG start = offset + ULONGLONG{firstRow} * stride + xBytes;
    *plane = {bottomUp ? start + lineBytes : start, stride, static_cast<ULONG>(lineBytes), lines};
    return STATUS_SUCCESS;
}

NTSTATUS PlanPacked(const TransferPicture& picture, const Area& area, WalkPlan* plan) {
    const ULONG known = BitsPerPixel(picture.fourcc);
    ULONG bits = picture.bitsPerPixel;
    // A format with a known depth overrides a caller's 0 but not a conflicting value; for an
    // unknown format the caller's depth is the only source.
    if (known != 0) {
        if (bits != 0 && bits != known)
            return STATUS_INVALID_PARAMETER;
        bits = known;
    }
    if (bits == 0 || bits % 8 != 0 || bits > 64)
        return STATUS_INVALID_PARAMETER;
    ULONGLONG xBytes = 0, lineBytes = 0, pictureLine = 0;
    if (picture.fourcc == Fourcc::v210) {
        // Six pixels share 16 bytes; the hardware writes whole 48-pixel blocks of 128 bytes.
        if (area.x0 % 48 != 0)
            return STATUS_INVALID_PARAMETER;
        xBytes = ULONGLONG{area.x0} / 48 * 128;
        // The width rounds up to whole blocks: 1280 pixels take 27 blocks, 3456 bytes. The left
        // edge needs no rounding, as it was just checked to be a multiple of 48.
        lineBytes = (ULONGLONG{area.width} + 47) / 48 * 128;
        pictureLine = (ULONGLONG{picture.width} + 47) / 48 * 128;
    } else {
        xBytes = ULONGLONG{area.x0} * bits / 8;
        lineBytes = ULONGLONG{area.width} * bits / 8;
        pictureLine = ULONGLONG{picture.width} * bits / 8;
    }
    // The full picture width must fit the stride, even when the area is narrower.
    if (pictureLine > picture.stride)
        return STATUS_INVALID_PARAMETER;
    plan->planeCount = 1;
    plan->lumaLinesPerGroup = 1;
    return PlacePlane(0, picture.stride, xBytes, lineBytes, area.y0, area.height, picture.bottomUp,
                      &plan->planes[0]);
}

NTSTATUS PlanPlanar(const TransferPicture& picture, const Area& area, WalkPlan* plan) {
    if (ImageSize(picture.fourcc, picture.width, picture.height, picture.stride) == 0)
        return STATUS_INVALID_PARAMETER;
    PlanarLayout layout;
    if (!DescribePlanarLayout(picture.fourcc, picture.stride, picture.height, &layout))
        return STATUS_INVALID_PARAMETER;
    plan->planeCount = layout.planeCount;
    plan->lumaLinesPerGroup = 1;
    for (ULONG p = 0; p < layout.planeCount; ++p) {
        const PlaneLayout& l = layout.planes[p];
        const ULONG hs = l.horizontalShift, vs = l.verticalShift;
        // A subsampled direction is halved and rounded up, so an odd size keeps its last chroma
        // sample: a width of 5 gives 3 units, and a height of 5 gives 3 lines.
        const ULONGLONG units = hs != 0 ? (ULONGLONG{area.width} + 1) >> 1 : area.width;
        const ULONG lines = vs != 0 ? (area.height + 1) >> 1 : area.height;
        if (vs != 0)
            plan->lumaLinesPerGroup = 2;
        const NTSTATUS status = PlacePlane(
            l.offset, l.stride, ULONGLONG{area.x0 >> hs} * l.unitBytes, units * l.unitBytes,
            area.y0 >> vs, lines, picture.bottomUp, &plan->planes[p]);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

// These overloads hide the difference between the two element types, so that Cursor and Walk are
// written once for both.
ULONGLONG AddressOf(const KSMAPPING& m) {
    return static_cast<ULONGLONG>(m.PhysicalAddress.QuadPart);
}
ULONG LengthOf(const KSMAPPING& m) {
    return m.ByteCount;
}
ULONGLONG AddressOf(const SCATTER_GATHER_ELEMENT& e) {
    return static_cast<ULONGLONG>(e.Address.QuadPart);
}
ULONG LengthOf(const SCATTER_GATHER_ELEMENT& e) {
    return e.Length;
}

// A position in the destination: element index, bus address and bytes left in that element.
// Past the last element the index equals the count and nothing is left.
template <typename Element>
class Cursor {
  public:
    // Reads the first element at once, so the list must not be empty; Build refuses a count of 0
    // before it gets here. The cursor only borrows the array.
    Cursor(const Element* elements, ULONG count)
        : elements_(elements),
          count_(count),
          address_(AddressOf(elements[0])),
          left_(LengthOf(elements[0])) {}

    // False when the elements end before `bytes` more were passed.
    bool Forward(ULONGLONG bytes) {
        // Equality also moves on, so a step that ends exactly at an element's end lands on the
        // start of the next one, and elements of zero length are skipped.
        while (bytes >= left_) {
            bytes -= left_;
            // Reaching the exact end of the last element is a valid position: a bottom-up plane
            // may start at the end of the buffer.
            if (index_ + 1 >= count_) {
                index_ = count_;
                left_ = 0;
                return bytes == 0;
            }
            ++index_;
            address_ = AddressOf(elements_[index_]);
            left_ = LengthOf(elements_[index_]);
        }
        address_ += bytes;
        left_ -= static_cast<ULONG>(bytes);
        return true;
    }

    // False when the first element begins less than `bytes` back.
    bool Backward(ULONGLONG bytes) {
        if (bytes == 0)
            return true;
        // Bytes of the current element that lie before the cursor. Past the last element this is
        // 0, so the loop first steps back into that element. Example: 100 bytes in and 300 to go
        // back leaves 200 for the previous element, which at 4096 bytes puts the cursor at 3896
        // with 200 left.
        ULONGLONG into = index_ < count_ ? LengthOf(elements_[index_]) - left_ : 0;
        while (bytes > into) {
            bytes -= into;
            if (index_ == 0)
                return false;
            --index_;
            into = LengthOf(elements_[index_]);
        }
        into -= bytes;
        const ULONG length = LengthOf(elements_[index_]);
        address_ = AddressOf(elements_[index_]) + into;
        left_ = length - static_cast<ULONG>(into);
        return true;
    }

    // Describes the `bytes` bytes before the cursor, one descriptor per contiguous piece, in
    // ascending order, and moves to their start. Walking the line backwards leaves the cursor where
    // the step to the previous line begins, so a bottom-up picture passes each element once.
    NTSTATUS EmitBackward(TransferProgram* program, ULONG bytes, ULONG tag, ULONG lastFlags) {
        const ULONG first = program->length;
        ULONG into = index_ < count_ ? LengthOf(elements_[index_]) - left_ : 0;
        while (bytes > 0) {
            while (into == 0) {
                if (index_ == 0)
                    return STATUS_BUFFER_TOO_SMALL;
                --index_;
                into = LengthOf(elements_[index_]);
            }
            // Pieces are cut from the end of the element. For a 5000-byte line with 1000 bytes
            // before the cursor, the first piece is 1000 bytes and the rest comes from the end of
            // earlier elements.
            const ULONG piece = Piece(bytes, into);
            into -= piece;
            bytes -= piece;
            if (!Append(program, AddressOf(elements_[index_]) + into, tag, piece))
                return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (program->length == first)
            return STATUS_SUCCESS;
        if (index_ < count_) {
            address_ = AddressOf(elements_[index_]) + into;
            left_ = LengthOf(elements_[index_]) - into;
        }
        // The pieces were appended last to first, so reversing them puts the line's bytes back in
        // stream order. The flags must wait until after this, because they belong to the first and
        // last positions of the line.
        std::reverse(program->descriptors + first, program->descriptors + program->length);
        program->descriptors[first].control |= kDescriptorFirstOfLine;
        program->descriptors[program->length - 1].control |= lastFlags;
        return STATUS_SUCCESS;
    }

    // Describes the next `bytes` bytes, one descriptor per contiguous piece, and moves past them.
    NTSTATUS Emit(TransferProgram* program, ULONG bytes, ULONG tag, ULONG lastFlags) {
        // Goes into the line's first descriptor only and is cleared once that one is appended.
        ULONG first = kDescriptorFirstOfLine;
        const ULONG firstIndex = program->length;
        while (bytes > 0) {
            while (left_ == 0) {
                if (index_ + 1 >= count_)
                    return STATUS_BUFFER_TOO_SMALL;
                ++index_;
                address_ = AddressOf(elements_[index_]);
                left_ = LengthOf(elements_[index_]);
            }
            const ULONG piece = Piece(bytes, left_);
            if (!Append(program, address_, tag, piece | first))
                return STATUS_INSUFFICIENT_RESOURCES;
            first = 0;
            address_ += piece;
            left_ -= piece;
            bytes -= piece;
        }
        // Without this check an empty line would put its flags on the previous line's descriptor.
        if (program->length != firstIndex)
            program->descriptors[program->length - 1].control |= lastFlags;
        return STATUS_SUCCESS;
    }

  private:
    // The bytes of the next descriptor: what is wanted, as far as the element and the byte count
    // field allow.
    static ULONG Piece(ULONG wanted, ULONG available) {
        // The byte count shares the control word with the flags, so a longer piece is split over
        // several descriptors rather than spilling into the flag bits.
        const ULONG piece = wanted < available ? wanted : available;
        return piece < kDescriptorByteCountMask ? piece : kDescriptorByteCountMask;
    }
    // False when the program is full.
    static bool Append(TransferProgram* program, ULONGLONG address, ULONG tag, ULONG control) {
        // A full program ends as STATUS_INSUFFICIENT_RESOURCES, while elements that run out give
        // STATUS_BUFFER_TOO_SMALL, so a caller can tell the two apart.
        if (program->length == program->capacity)
            return false;
        program->descriptors[program->length++] = {static_cast<ULONG>(address),
                                                   static_cast<ULONG>(address >> 32), tag, control};
        return true;
    }

    const Element* elements_;
    ULONG count_;
    ULONG index_ = 0;
    ULONGLONG address_;
    ULONG left_;
};

template <typename Element>
NTSTATUS Walk(TransferProgram* program, const Element* elements, ULONG count,
              const WalkPlan& plan) {
    // One pass over the elements places every plane's cursor, nearest start first.
    // At most three planes: an insertion sort keeps it plain.
    ULONG order[3] = {0, 1, 2};
    // Stream order need not be memory order. Starts of 0, 500 and 400 give the order 0, 2, 1;
    // unsorted, plane.start - at below would wrap around, since the walker only moves forward.
    for (ULONG i = 1; i < plan.planeCount && i < 3; ++i) {
        for (ULONG j = i; j > 0 && plan.planes[order[j]].start < plan.planes[order[j - 1]].start;
             --j) {
            const ULONG swap = order[j];
            order[j] = order[j - 1];
            order[j - 1] = swap;
        }
    }
    Cursor<Element> walker(elements, count);
    ULONGLONG at = 0;
    Cursor<Element> cursors[3] = {walker, walker, walker};
    for (ULONG i = 0; i < plan.planeCount; ++i) {
        const PlanePlan& plane = plan.planes[order[i]];
        if (!walker.Forward(plane.start - at))
            return STATUS_BUFFER_TOO_SMALL;
        at = plane.start;
        // Stored under the plane's own number, so emitLine can ignore the sorted order.
        cursors[order[i]] = walker;
    }
    ULONG emitted[3] = {};
    // One plane line, then on to the plane's next line (up, for a bottom-up picture).
    auto emitLine = [&](ULONG p, ULONG tag, ULONG lastFlags) -> NTSTATUS {
        const PlanePlan& plane = plan.planes[p];
        Cursor<Element>& cursor = cursors[p];
        // After a plane's last line the cursor must not step on, because the buffer may end right
        // there without the padding of a full stride.
        const bool more = ++emitted[p] < plane.lines;
        if (plan.bottomUp) {
            const NTSTATUS status = cursor.EmitBackward(program, plane.lineBytes, tag, lastFlags);
            if (!NT_SUCCESS(status))
                return status;
            // EmitBackward has left the cursor at the line's start, so going back over the padding
            // reaches the end of the line above. With stride 100 and 80-byte lines it goes from
            // 280 to 200 and then to 180.
            return !more || cursor.Backward(plane.stride - plane.lineBytes)
                       ? STATUS_SUCCESS
                       : STATUS_BUFFER_TOO_SMALL;
        }
        const NTSTATUS status = cursor.Emit(program, plane.lineBytes, tag, lastFlags);
        if (!NT_SUCCESS(status))
            return status;
        return !more || cursor.Forward(plane.stride - plane.lineBytes) ? STATUS_SUCCESS
                                                                       : STATUS_BUFFER_TOO_SMALL;
    };

    const ULONG perGroup = plan.lumaLinesPerGroup;
    for (ULONG done = 0; done < plan.lumaLines;) {
        // The last group may be short. Five luma lines in groups of two give the tags 2, 4 and 5,
        // which is three groups and matches the three lines of a half-height chroma plane.
        const ULONG lumaLines = plan.lumaLines - done < perGroup ? plan.lumaLines - done : perGroup;
        const ULONG tag = done + lumaLines;
        // Tags count transferred lines, from the bottom for a bottom-up picture. Only group ends
        // are tested: with two-line groups, a setting of 64 interrupts at 64, 128 and so on.
        const bool interrupt = plan.linesPerInterrupt != 0 && tag % plan.linesPerInterrupt == 0;
        const ULONG groupEnd = kDescriptorEndOfGroup | (interrupt ? kDescriptorInterrupt : 0);
        for (ULONG i = 0; i < lumaLines; ++i) {
            // The group's closing flags belong on its very last descriptor, so a luma line carries
            // them only when no other plane follows.
            const bool last = plan.planeCount == 1 && i + 1 == lumaLines;
            const NTSTATUS status = emitLine(0, tag, last ? groupEnd : 0);
            if (!NT_SUCCESS(status))
                return status;
        }
        for (ULONG p = 1; p < plan.planeCount; ++p) {
            const NTSTATUS status = emitLine(p, tag, p + 1 == plan.planeCount ? groupEnd : 0);
            if (!NT_SUCCESS(status))
                return status;
        }
        done += lumaLines;
    }
    return STATUS_SUCCESS;
}

template <typename Element>
NTSTATUS Build(TransferProgram* program, const Element* elements, ULONG count,
               const TransferPicture& picture) {
    if (program == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Reset before the remaining checks, so that a refused rebuild cannot leave the previous
    // program ready to start.
    program->length = 0;
    // Tags run up to the number of transferred lines, so the picture height has to fit the tag
    // field.
    if (program->descriptors == nullptr || program->capacity == 0 || elements == nullptr ||
        count == 0 || picture.height > kDescriptorTagMask) {
        return STATUS_INVALID_PARAMETER;
    }
    Area area;
    NTSTATUS status = AreaOf(picture, &area);
    if (!NT_SUCCESS(status))
        return status;
    WalkPlan plan{};
    plan.lumaLines = area.height;
    plan.bottomUp = picture.bottomUp;
    plan.linesPerInterrupt = picture.linesPerInterrupt;
    status = IsPlanarFormat(picture.fourcc) ? PlanPlanar(picture, area, &plan)
                                            : PlanPacked(picture, area, &plan);
    if (!NT_SUCCESS(status))
        return status;
    status = Walk(program, elements, count, plan);
    if (!NT_SUCCESS(status)) {
        // Never hand out part of a picture as if it were the whole.
        program->length = 0;
        return status;
    }
    // There is at least one descriptor here, since empty areas and zero-byte lines were refused
    // earlier. The last one interrupts whatever linesPerInterrupt says, and its tag keeps the line
    // count beside the final mark.
    TransferDescriptor& last = program->descriptors[program->length - 1];
    last.control |= kDescriptorEndOfGroup | kDescriptorInterrupt;
    last.tag |= kDescriptorTagFinal;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS BuildTransferProgram(TransferProgram* program, const KSMAPPING* mappings, ULONG count,
                              const TransferPicture& picture) {
    return Build(program, mappings, count, picture);
}

NTSTATUS BuildTransferProgram(TransferProgram* program, const SCATTER_GATHER_ELEMENT* elements,
                              ULONG count, const TransferPicture& picture) {
    return Build(program, elements, count, picture);
}

NTSTATUS BuildTransferProgram(TransferProgram* program, PHYSICAL_ADDRESS base, ULONG length,
                              const TransferPicture& picture) {
    // A contiguous buffer is treated as a list of one element. The local may go away on return,
    // because the descriptors hold bus addresses and no pointer to it.
    SCATTER_GATHER_ELEMENT range{};
    range.Address = base;
    range.Length = length;
    return Build(program, &range, 1, picture);
}
