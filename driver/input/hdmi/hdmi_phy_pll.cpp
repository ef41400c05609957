#include "driver/input/hdmi/hdmi_phy_pll.h"

// Integer arithmetic in Hz throughout: the driver uses no floating point.
namespace {

constexpr ULONGLONG kMHz = 1000000;
constexpr ULONGLONG kDividerTolerance = 1000;  // Hz

ULONGLONG Distance(ULONGLONG a, ULONGLONG b) {
    return a > b ? a - b : b - a;
}

// The output divider D (1 to 128) with e x m / (b x D) within 1 kHz of `target`, or 0.
ULONG FindDivider(ULONGLONG em, ULONG b, ULONGLONG target) {
    if (target == 0)
        return 0;
    const ULONGLONG ideal = (em + target * b / 2) / (target * b);  // rounded
    for (ULONGLONG d = ideal > 1 ? ideal - 1 : 1; d <= ideal + 1 && d <= 128; ++d) {
        if (Distance(em, target * b * d) <= kDividerTolerance * b * d)
            return static_cast<ULONG>(d);
    }
    return 0;
}

// The multiplier, divider and output dividers (independent of the pre-divider chain).
bool FindLoop(ULONGLONG e, ULONGLONG f, PhyPllSettings& s) {
    for (ULONG m = 2; m <= 64; ++m) {
        const ULONGLONG em = e * m;
        for (ULONG b = 1; b <= 56; ++b) {
            // PLL output e x m / b within 800 MHz up to (not including) 1600 MHz.
            if (em < 800 * kMHz * b || em >= 1600 * kMHz * b)
                continue;
            const ULONGLONG output = em / b;
            const ULONGLONG targets[4] = {output, e, f / 4, f / 2};
            ULONG dividers[4];
            bool all = true;
            for (ULONG i = 0; i < 4 && all; ++i) {
                dividers[i] = FindDivider(em, b, targets[i]);
                all = dividers[i] != 0;
            }
            if (!all)
                continue;
            s.m = m;
            s.b = b;
            for (ULONG i = 0; i < 4; ++i)
                s.dividers[i] = dividers[i];
            return true;
        }
    }
    return false;
}

// The pre-divider chain: reference x u / 2 within 1.6 to 3.3 GHz, divided by v x ch x c to a
// lane clock within 60 to 300 MHz (equal to the target when `exact`).
bool FindChain(ULONGLONG reference, ULONGLONG target, bool exact, PhyPllSettings& s) {
    static constexpr ULONG kU[] = {1, 2, 4, 8};
    static constexpr ULONG kV[] = {1, 2};
    static constexpr ULONG kCh[] = {5, 4};
    for (ULONG u : kU) {
        const ULONGLONG vco = reference * u / 2;
        if (vco < 1600 * kMHz || vco > 3300 * kMHz)
            continue;
        for (ULONG v : kV) {
            for (ULONG ch : kCh) {
                for (ULONG c = 5; c >= 1; --c) {
                    const ULONGLONG k = ULONGLONG{v} * ch * c;
                    if (vco < 60 * kMHz * k || vco > 300 * kMHz * k)
                        continue;
                    if (exact && vco != target * k)
                        continue;
                    s.u = u;
                    s.v = v;
                    s.ch = ch;
                    s.c = c;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

bool SearchPhyPll(ULONGLONG clockHz, bool scrambled, PhyPllSettings* out) {
    if (out == nullptr)
        return false;
    const ULONGLONG e = (clockHz + 500) / 1000 * 1000;
    if (e < 19 * kMHz || e > 300 * kMHz)
        return false;
    const ULONGLONG f = scrambled ? 4 * e : e;
    if (f > 660 * kMHz)
        return false;
    PhyPllSettings s{};
    s.lowRate = f < 50 * kMHz;
    const ULONGLONG reference = s.lowRate ? f * 50 : f * 10;
    const ULONGLONG target = s.lowRate ? f * 5 : f;
    if (!FindLoop(e, f, s))
        return false;
    if (!FindChain(reference, target, true, s) && !FindChain(reference, target, false, s))
        return false;
    *out = s;
    return true;
}
