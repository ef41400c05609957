/*
 * Turns the measured state and ST 352 payloads of four SDI links into one picture description:
 * geometry, sampling, depth, colour, and codes for how links and fields are combined.
 * DecodeFourLinkPicture tries the quad link, then the pairs, then single links, and takes the
 * first that decodes. Each attempt fills a local picture through a Decode object, which starts
 * from the link's raw timing and defaults and is then adjusted by small rules chosen by rate class
 * and payload byte 1. The rules overwrite each other's fields, so their order matters. The
 * caller's picture is written only on success.
 */
#include "driver/input/sdi/four_link_decode.h"

#include <initializer_list>

namespace {

// The values are compared with a link's rateClass, so they must keep the numbering the link state
// uses.
enum RateClass : ULONG { kSd = 1, kHd = 2, k3g = 3, k6g = 4, k12g = 5 };

// The payload's fields as the decode rules name them.
struct Terms {
    UCHAR b1, b2, b3, b4;
    // Picture rate code, sampling code, colorimetry code and bit depth code, in that order, cut
    // from bytes 2, 3, 3 and 4.
    ULONG r, e, C, d;
    bool P, A5, A7, L, levelB, I;
};

// Working state of one decode: a private copy of the payload fields and a reference to the picture
// being built. Callers may also write that picture directly between rules, since both see the same
// object.
class Decode {
  public:
    // Resets the whole picture, so anything a caller sets beforehand is lost. The values here are
    // what remains when no later rule applies: 16:9, BT.709, 10 bits, format code 1 and the link's
    // own timing.
    Decode(const FourLinkLinkState& link, FourLinkPicture* out) : p_(*out) {
        const St352Payload& pl = link.payload;
        t_.b1 = pl.Byte(1);
        t_.b2 = pl.Byte(2);
        t_.b3 = pl.Byte(3);
        t_.b4 = pl.Byte(4);
        t_.r = t_.b2 & 0x0F;
        t_.P = (t_.b2 & 0x40) != 0;
        t_.e = t_.b3 & 0x0F;
        t_.A5 = (t_.b3 & 0x20) != 0;
        t_.A7 = (t_.b3 & 0x80) != 0;
        t_.C = (t_.b3 >> 4) & 3;
        t_.d = t_.b4 & 3;
        t_.L = (t_.b4 & 0x40) != 0;
        t_.levelB = link.levelB;
        t_.I = link.interlaced;
        p_ = FourLinkPicture{};
        p_.sdiType = 0;
        p_.scanning = t_.I ? kSdiInterlaced : kSdiProgressive;
        p_.bitDepth = kSdiDepth10;
        p_.sampling = 0;
        p_.payload = pl;
        p_.totalWidth = link.totalWidth;
        p_.activeWidth = link.activeWidth;
        p_.field1Total = link.field1Total;
        p_.field1Active = link.field1Active;
        p_.field2Total = link.field2Total;
        p_.field2Active = link.field2Active;
        p_.interlaced = t_.I;
        p_.aspectX = 16;
        p_.aspectY = 9;
        p_.colour = kSdiColourBt709;
        p_.frameDuration = link.frameDuration;
        p_.formatCode = 1;
    }

    const Terms& T() const { return t_; }
    FourLinkPicture& P() { return p_; }
    bool Twelve() const { return t_.d == 2; }
    // Added to a format code to reach its 12-bit neighbour, so 3 becomes 4 and 6 becomes 7.
    ULONG X() const { return Twelve() ? 1 : 0; }

    void Type(LONG type) { p_.sdiType = type; }
    void Aspect(LONG x, LONG y) {
        p_.aspectX = x;
        p_.aspectY = y;
    }
    // Bit 0 of byte 4 alone decides between 8 and 10 bits; set, it leaves the 10-bit default.
    void D8() {
        if ((t_.b4 & 1) == 0)
            p_.bitDepth = kSdiDepth8;
    }
    // Stores the code itself as the depth; code 3 leaves the default in place.
    void D012() {
        if (t_.d <= 2)
            p_.bitDepth = static_cast<LONG>(t_.d);
    }
    void D02() { p_.bitDepth = t_.d == 0 ? kSdiDepth8 : t_.d == 2 ? kSdiDepth12 : kSdiDepth10; }
    void D01() { p_.bitDepth = t_.d == 0 ? kSdiDepth8 : kSdiDepth10; }
    // Segmented frames travel as two fields, so the progressive flag counts only on an interlaced
    // link.
    void Psf() {
        if (t_.I && t_.P) {
            p_.scanning = kSdiSegmentedFrame;
            p_.segmented = true;
        }
    }
    void A5() { t_.A5 ? Aspect(16, 9) : Aspect(4, 3); }
    void A7() { t_.A7 ? Aspect(16, 9) : Aspect(4, 3); }
    void TwoA5() { t_.A5 ? Aspect(32, 9) : Aspect(8, 3); }
    void TwoA7() { t_.A7 ? Aspect(32, 9) : Aspect(8, 3); }
    void SamplingE() { p_.sampling = static_cast<LONG>(t_.e); }
    void Rgb() {
        if (IsRgbSampling(t_.e))
            p_.colour = kSdiColourRgb;
    }
    // RGB set earlier takes precedence, so Rgb, or a format rule that calls it, has to run before
    // this one.
    void Bt2020() {
        if (t_.C == 2 && p_.colour != kSdiColourRgb)
            p_.colour = kSdiColourBt2020;
    }
    void HalveW() {
        p_.totalWidth /= 2;
        p_.activeWidth /= 2;
    }
    void DoubleW() {
        p_.totalWidth *= 2;
        p_.activeWidth *= 2;
    }
    void DoubleV() {
        p_.field1Total *= 2;
        p_.field1Active *= 2;
        p_.field2Total *= 2;
        p_.field2Active *= 2;
    }
    void DoubleAll() {
        DoubleW();
        DoubleV();
    }
    void Merge() {
        p_.field1Total += p_.field2Total;
        p_.field1Active += p_.field2Active;
        p_.field2Total = p_.field2Active = 0;
        p_.frameDuration /= 2;
        p_.interlaced = false;
        t_.I = false;
        p_.scanning = kSdiProgressive;
    }
    void Merge2() {
        Merge();
        p_.formatCode = 1;
        p_.fieldCode = 2;
    }

    static bool In(ULONG e, std::initializer_list<ULONG> set) {
        for (ULONG v : set) {
            if (v == e)
                return true;
        }
        return false;
    }
    // The rules the ultra-high-definition payloads share: d02, sampling e and Fc; and 2020 and
    // PsF.
    void D02SamplingFc() {
        D02();
        SamplingE();
        Fc();
    }
    void Bt2020Psf() {
        Bt2020();
        Psf();
    }
    // Codes 1, 2, 5, 6, 9 and 10, and 12-bit pictures with code 0, 4 or 8, take two transport
    // samples per pixel here, so a measured width of 3840 becomes 1920. Other codes leave geometry
    // and format code alone.
    void Fa() {
        if (In(t_.e, {0, 4, 8})) {
            if (Twelve()) {
                HalveW();
                p_.formatCode = 2;
            } else {
                p_.formatCode = 1;
            }
        } else if (In(t_.e, {1, 5, 9, 2, 6, 10})) {
            HalveW();
            p_.formatCode = 3 + X();
        }
        Rgb();
    }
    // Unlike Fa this keeps the width; 8-bit and 10-bit pictures with code 0, 4 or 8 have their
    // fields merged instead.
    void Fb() {
        if (In(t_.e, {0, 4, 8})) {
            if (Twelve())
                p_.formatCode = 5;
            else
                Merge2();
        } else if (In(t_.e, {1, 5, 9, 2, 6, 10})) {
            p_.formatCode = 6 + X();
        }
        Rgb();
    }
    // Chooses the format code without touching geometry: sampling 1 at 12 bits gives 3 + 1 = 4. An
    // unlisted sampling code keeps the format code set earlier.
    void Fc() {
        if (t_.e == 0)
            p_.formatCode = 1 + X();
        else if (t_.e == 1 || t_.e == 2)
            p_.formatCode = 3 + X();
        else if (In(t_.e, {4, 8}))
            p_.formatCode = 2;
        else if (In(t_.e, {5, 9, 6, 10}))
            p_.formatCode = 3;
        Rgb();
    }
    // `zeroCode`: the code for e = 0 (5 in the plain table).
    void Fd(ULONG zeroCode = 5) {
        // Leaves geometry alone as Fc does; sampling 2 at 12 bits gives 6 + 1 = 7.
        if (t_.e == 0)
            p_.formatCode = zeroCode;
        else if (In(t_.e, {4, 8}))
            p_.formatCode = 5;
        else if (t_.e == 1 || t_.e == 2)
            p_.formatCode = 6 + X();
        else if (In(t_.e, {5, 9, 6, 10}))
            p_.formatCode = 6;
        Rgb();
    }

  private:
    Terms t_{};
    FourLinkPicture& p_;
};

bool DecodeSd(Decode& dc, ULONG sum) {
    dc.Type(0);
    dc.P().formatCode = 0;
    // SD counts two samples per pixel, so 1440 becomes 720.
    dc.HalveW();
    dc.Aspect(4, 3);
    dc.P().colour = kSdiColourBt601;
    // 487 active lines in the two fields are cut to 240 each, starting 2 lines down.
    if (sum == 487) {
        dc.P().field1Active = dc.P().field2Active = 240;
        dc.P().yOffset = 2;
    }
    // Without this identifier the remaining payload bits are not consulted, and the picture stays
    // 4:3 with 10 bits.
    if (dc.T().b1 == 0x81) {
        if (dc.T().A7)
            dc.Aspect(16, 9);
        dc.D8();
    }
    return true;
}

bool DecodeHd(Decode& dc) {
    const Terms& t = dc.T();
    dc.Type(1);
    switch (t.b1) {
        case 0x84:
            dc.D8();
            break;
        case 0x85:
            dc.A5();
            dc.D8();
            dc.Psf();
            break;
        case 0xB1:
            // Bit 6 of byte 4 tells the two links of a dual-link signal apart: type 5 when clear,
            // 6 when set.
            dc.Type(5 + (t.L ? 1 : 0));
            dc.A5();
            dc.Psf();
            break;
        case 0x87:
            dc.Type(5 + (t.L ? 1 : 0));
            dc.A5();
            // Segmented frames are accepted for periods of 333333 and longer, that is 30 Hz and
            // slower; a 60 Hz period of 166667 is left as it is.
            if (PictureRatePeriod(t.r) > 333332)
                dc.Psf();
            dc.D02();
            dc.SamplingE();
            dc.Rgb();
            break;
        default:
            break;
    }
    return true;
}

bool Decode3g(Decode& dc) {
    const Terms& t = dc.T();
    // Level A is type 2 and level B type 3; the payloads that double the width to 32:9 or 8:3
    // replace this with 4.
    dc.Type(2 + (t.levelB ? 1 : 0));
    switch (t.b1) {
        case 0x88:
        case 0x89:
        case 0x91:
        case 0x92:
        case 0x97:
        case 0x99:
            dc.D012();
            dc.SamplingE();
            dc.Psf();
            dc.Fa();
            break;
        case 0x8A:
        case 0x93:
        case 0x98:
        case 0x9A:
            dc.D012();
            dc.SamplingE();
            dc.Psf();
            dc.Fb();
            break;
        case 0x85:
        case 0x8C:
        case 0x9B:
            dc.Type(4);
            dc.TwoA5();
            dc.D8();
            dc.Psf();
            // The width doubles together with the aspect, so 1920 at 16:9 becomes 3840 at 32:9.
            dc.DoubleW();
            dc.P().linkCode = 3;
            break;
        case 0x8B:
            dc.Type(4);
            dc.Aspect(32, 9);
            dc.D8();
            dc.DoubleW();
            dc.P().linkCode = 3;
            break;
        case 0x94:
            dc.A7();
            dc.D02();
            dc.SamplingE();
            dc.Rgb();
            break;
        case 0x95:
            dc.A5();
            dc.D02();
            dc.SamplingE();
            dc.Fd();
            break;
        case 0x96:
            dc.TwoA5();
            dc.D02();
            dc.SamplingE();
            dc.DoubleW();
            dc.P().linkCode = 5;
            break;
        default:
            // With no known identifier the layout is inferred from the timing: a level A width of
            // 2560 or more is taken as two samples per pixel, while level B is decided by whether
            // the link is interlaced.
            if (!t.levelB) {
                if (dc.P().activeWidth >= 2560) {
                    dc.HalveW();
                    dc.P().formatCode = 3;
                    dc.P().sampling = 1;
                }
            } else if (t.I) {
                dc.Merge2();
            } else {
                dc.P().formatCode = 6;
                dc.P().sampling = 1;
            }
            break;
    }
    return true;
}

bool Decode6g(Decode& dc) {
    const Terms& t = dc.T();
    dc.Type(t.levelB ? 7 : 8);
    // Level B links report a quarter of the picture, so 1920 x 1080 becomes 3840 x 2160 before the
    // payload rules run.
    if (t.levelB) {
        dc.P().formatCode = 1;
        dc.P().linkCode = 1;
        dc.DoubleAll();
    } else {
        dc.P().formatCode = 6;
    }
    switch (t.b1) {
        case 0xC0:
            dc.D01();
            dc.Bt2020();
            break;
        case 0xC1:
            dc.D012();
            dc.SamplingE();
            dc.Fd();
            dc.A7();
            dc.Psf();
            break;
        case 0xC2:
            dc.P().linkCode = 5;
            dc.D02SamplingFc();
            dc.TwoA7();
            // A level B width was already doubled above; the test keeps 3840 from becoming 7680
            // while a level A width of 1920 still doubles.
            if (dc.P().activeWidth <= 1920)
                dc.DoubleW();
            dc.Bt2020Psf();
            break;
        default:
            break;
    }
    return true;
}

bool Decode12g(Decode& dc) {
    const Terms& t = dc.T();
    dc.Type(9);
    dc.P().linkCode = 1;
    // A link width of 1920 needs both directions doubled, while 3840 is already full and needs
    // only its lines doubled.
    if (dc.P().activeWidth < 3840) {
        dc.P().formatCode = 1;
        dc.DoubleAll();
    } else {
        dc.P().formatCode = 3;
        dc.DoubleV();
    }
    if (t.b1 == 0xCE) {
        // For the sampling codes Fc lists, it replaces the format code picked from the width
        // above.
        dc.D02SamplingFc();
        dc.A7();
        dc.Bt2020Psf();
    }
    return true;
}

// The link-number field of a link's byte 4 for the pair's rate.
ULONG LinkNumber(const FourLinkLinkState& link) {
    // The field moves with the rate: byte 4 of 0x40 reads as 2 on a 6G link, but as 1 on level B
    // 3G and on the others.
    const UCHAR b4 = link.payload.Byte(4);
    if (link.rateClass == k6g)
        return (b4 >> 5) & 3;
    if (link.rateClass == k3g && link.levelB)
        return (b4 >> 6) & 3;
    return (b4 >> 6) & 1;
}

}  // namespace

bool DecodeSingleLink(const FourLinkLinkState (&links)[4], ULONG n, FourLinkPicture* out) {
    if (n >= 4 || out == nullptr || !links[n].locked)
        return false;
    const FourLinkLinkState& link = links[n];
    FourLinkPicture picture{};
    Decode dc(link, &picture);
    bool decoded = false;
    switch (link.rateClass) {
        case kSd:
            decoded = DecodeSd(dc, link.field1Active + link.field2Active);
            break;
        case kHd:
            decoded = DecodeHd(dc);
            break;
        case k3g:
            decoded = Decode3g(dc);
            break;
        case k6g:
            decoded = Decode6g(dc);
            break;
        case k12g:
            decoded = Decode12g(dc);
            break;
        default:
            return false;
    }
    // Bit n of the mask marks the link in use, and the order holds its index.
    picture.mask = 1u << n;
    picture.order = n;
    *out = picture;
    return decoded;
}

bool DecodeDualLink(const FourLinkLinkState (&links)[4], ULONG a, ULONG b, FourLinkPicture* out) {
    if (a >= b || b >= 4 || out == nullptr || !links[a].locked || !links[b].locked)
        return false;
    const FourLinkLinkState& la = links[a];
    const FourLinkLinkState& lb = links[b];
    // Both links must carry the same identifier, because the rest of the decode reads the payload
    // of link a alone.
    if (la.payload.Empty() || lb.payload.Empty() || la.payload.Byte(1) != lb.payload.Byte(1))
        return false;
    FourLinkPicture picture{};
    Decode dc(la, &picture);
    const Terms& t = dc.T();
    // The order packs link indices two bits each, first position lowest: links 0 and 1 give 1 << 2
    // | 0 = 4 as they stand, and 0 << 2 | 1 = 1 when swapped.
    const ULONG defaultOrder = b << 2 | a;
    const ULONG byNumber = LinkNumber(la) >= LinkNumber(lb) ? (a << 2 | b) : defaultOrder;
    picture.order = byNumber;
    switch (la.rateClass) {
        case kHd:
            if (t.b1 != 0x87)
                return false;
            dc.Type(10);
            dc.D012();
            dc.SamplingE();
            dc.Psf();
            dc.Fb();
            break;
        case k3g:
            if (la.levelB && t.b1 == 0x95) {
                dc.Type(12);
                // Plain Merge is used because this case has its own field code, where Merge2 would
                // store 2.
                picture.fieldCode = 1;
                dc.Merge();
                dc.A5();
                dc.D02();
                dc.SamplingE();
                dc.Fd();
            } else if (la.levelB && t.b1 == 0x96) {
                dc.Type(12);
                dc.A5();
                dc.D02();
                dc.DoubleAll();
                dc.SamplingE();
                picture.linkCode = 1;
            } else if (la.levelB && (t.b1 == 0x85 || t.b1 == 0x8C)) {
                dc.Type(12);
                // These payloads take the links in index order, whatever their link number fields
                // say.
                picture.order = defaultOrder;
                dc.A5();
                dc.D8();
                dc.Psf();
                dc.DoubleAll();
                picture.linkCode = 2;
            } else if (!la.levelB && t.b1 == 0x94) {
                dc.Type(11);
                dc.D012();
                dc.SamplingE();
                dc.Fd();
                dc.A7();
                dc.Psf();
            } else {
                return false;
            }
            break;
        case k6g:
            if (t.b1 != 0xC2)
                return false;
            dc.Type(13);
            picture.linkCode = 1;
            dc.D02SamplingFc();
            dc.A7();
            // The width doubles only up to 2048, so 1920 becomes 3840 and 3840 stays; the lines
            // double in either case.
            if (picture.activeWidth <= 2048)
                dc.DoubleW();
            dc.DoubleV();
            dc.Bt2020Psf();
            break;
        default:
            return false;
    }
    picture.mask = 1u << a | 1u << b;
    *out = picture;
    return true;
}

bool DecodeQuadLink(const FourLinkLinkState (&links)[4], FourLinkPicture* out) {
    if (out == nullptr)
        return false;
    // The payloads must match link 0's, which lets the rules below work from link 0; the 3G orders
    // still read byte 4 of each link.
    for (const FourLinkLinkState& link : links) {
        if (!link.locked || link.payload.Empty() || !(link.payload == links[0].payload))
            return false;
    }
    const FourLinkLinkState& l0 = links[0];
    FourLinkPicture picture{};
    Decode dc(l0, &picture);
    const Terms& t = dc.T();
    dc.Type(15);
    picture.linkCode = 1;
    // 0xE4 is binary 11 10 01 00, which puts link n at position n.
    picture.order = 0xE4;
    if (l0.rateClass == kHd) {
        if (t.b1 != 0x85)
            return false;
        dc.Type(14);
        dc.A5();
        dc.D8();
        dc.Psf();
        dc.DoubleAll();
        picture.linkCode = 2;
    } else if (l0.rateClass == k3g) {
        switch (t.b1) {
            case 0x97: {
                ULONG order = 0;
                // Each link's number in the top two bits of byte 4 selects its position: links 0
                // to 3 numbered 2, 3, 0, 1 give 0x4E.
                for (ULONG n = 0; n < 4; ++n)
                    order |= n << (2 * (links[n].payload.Byte(4) >> 6));
                picture.order = order;
                if (picture.activeWidth < 3840) {
                    picture.formatCode = 1;
                    dc.DoubleAll();
                } else {
                    picture.formatCode = 3;
                    dc.DoubleV();
                }
                dc.D02SamplingFc();
                dc.A7();
                dc.Bt2020Psf();
                break;
            }
            case 0x98: {
                dc.Type(16);
                ULONG order = 0;
                // Shifting by 5 gives twice the number in the top two bits when bit 5 is clear, so
                // 0x80 shifts by 4, the same position as for 0x97.
                for (ULONG n = 0; n < 4; ++n)
                    order |= n << (links[n].payload.Byte(4) >> 5);
                picture.order = order & 0xFF;
                if (t.I)
                    dc.Merge2();
                else
                    picture.formatCode = 6;
                dc.DoubleAll();
                dc.D02();
                dc.SamplingE();
                // Below 12 bits, sampling 0 gets code 1, the one Merge2 sets, instead of the usual
                // 5.
                dc.Fd(dc.Twelve() ? 5 : 1);
                dc.A5();
                break;
            }
            case 0x89:
                picture.linkCode = 2;
                dc.D012();
                dc.SamplingE();
                dc.Psf();
                dc.Fa();
                dc.DoubleAll();
                break;
            case 0x8A:
                dc.Type(16);
                picture.linkCode = 2;
                dc.D012();
                dc.SamplingE();
                dc.Psf();
                dc.Fb();
                dc.DoubleAll();
                break;
            default:
                if (l0.levelB) {
                    dc.Type(16);
                    if (t.I) {
                        dc.Merge2();
                    } else {
                        picture.formatCode = 6;
                        picture.sampling = 1;
                    }
                    dc.DoubleAll();
                } else {
                    dc.DoubleV();
                    // A width below 2560 is one quarter of the picture and doubles; a wider one is
                    // taken as full width with sampling 1.
                    if (picture.activeWidth < 2560) {
                        dc.DoubleW();
                        picture.formatCode = 1;
                    } else {
                        picture.formatCode = 3;
                        picture.sampling = 1;
                    }
                }
                break;
        }
    } else {
        return false;
    }
    picture.mask = 0xF;
    *out = picture;
    return true;
}

bool DecodeFourLinkPicture(const FourLinkLinkState (&links)[4], ULONG status,
                           FourLinkPicture* out) {
    // Wider combinations go first, because the links of a quad or pair could also decode as single
    // pictures. A status bit only allows the attempt; a payload that does not fit falls through to
    // the next.
    if ((status & FourLinkStatus::kQuad) != 0 && DecodeQuadLink(links, out))
        return true;
    for (ULONG i = 0; i < 6; ++i) {
        if ((status & (1u << (FourLinkStatus::kPairShift + i))) != 0 &&
            DecodeDualLink(links, kFourLinkPairs[i].a, kFourLinkPairs[i].b, out))
            return true;
    }
    // Status bits 0 to 3 stand for the links themselves, and the lowest link that decodes is
    // reported.
    for (ULONG n = 0; n < 4; ++n) {
        if ((status & (1u << n)) != 0 && DecodeSingleLink(links, n, out))
            return true;
    }
    return false;
}
