/*
 * Reads reference timings from a text file, one per line, and turns them into the driver's
 * TimingRecord form so that tests can compare the two as text. GoldenTimings loads the file on
 * first use and keeps the list; Golden searches it by kind and key. A test passes the entry
 * through AsRecord and compares the Describe text of both records.
 */
#include "timing_golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qn::test {

namespace {

std::vector<GoldenTiming> Load() {
    std::vector<GoldenTiming> all;
    std::ifstream file(QN_TIMING_GOLDEN);
    if (!file) {
        ADD_FAILURE() << "cannot read " << QN_TIMING_GOLDEN;
        return all;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        GoldenTiming g;
        std::string scan, hPol, vPol;
        in >> g.kind >> g.key >> g.pixelClock >> scan >> g.hActive >> g.hFront >> g.hSync >>
            g.hBack >> g.vActive >> g.vFront >> g.vSync >> g.vBack >> hPol >> vPol >> g.hBorder >>
            g.vBorder >> g.aspect;
        // Extraction fails at the first missing or unreadable field, so a line without its last
        // one, the aspect, is rejected here too.
        if (!in || (scan != "p" && scan != "i" && scan != "i=")) {
            ADD_FAILURE() << "malformed reference line: " << line;
            continue;
        }
        g.interlaced = scan != "p";
        // "i=" is interlaced with whole lines in both fields; plain "i" adds half a line to each.
        g.halfLines = scan == "i";
        g.hPositive = hPol == "+";
        g.vPositive = vPol == "+";
        all.push_back(g);
    }
    return all;
}

}  // namespace

bool GoldenTiming::HasNegativeValue() const {
    for (int v : {hActive, hFront, hSync, hBack, vActive, vFront, vSync, vBack}) {
        if (v < 0)
            return true;
    }
    return false;
}

int GoldenTiming::FrameLines() const {
    // vActive is the frame height but the porches are per field, so only vActive is halved. With
    // 1080 active, 2 + 5 + 15 blanking lines and no border, a field has 562 lines; the two half
    // lines make it 2 x 562 + 1 = 1125.
    const int field = (interlaced ? vActive / 2 : vActive) + vFront + vSync + vBack + 2 * vBorder;
    if (!interlaced)
        return field;
    return 2 * field + (halfLines ? 1 : 0);
}

const std::vector<GoldenTiming>& GoldenTimings() {
    static const std::vector<GoldenTiming> all = Load();
    // Load runs once and reports an unreadable file only to the first caller; this check fails the
    // later ones as well.
    if (all.empty())
        ADD_FAILURE() << "no reference timings in " << QN_TIMING_GOLDEN;
    return all;
}

const GoldenTiming& Golden(const std::string& kind, const std::string& key) {
    for (const GoldenTiming& g : GoldenTimings()) {
        if (g.kind == kind && g.key == key)
            return g;
    }
    ADD_FAILURE() << "no reference timing " << kind << " " << key;
    // Static, so the returned reference stays valid after the call.
    static const GoldenTiming none;
    return none;
}

TimingRecord AsRecord(const GoldenTiming& g, TimingType type) {
    TimingRecord t{};
    t.type = type;
    t.pixelClock = static_cast<ULONG>(g.pixelClock);
    t.interlaced = g.interlaced ? 1 : 0;
    t.syncTypes = kSyncAny;
    t.hPolarity = g.hPositive ? 1 : 0;
    t.vPolarity = g.vPositive ? 1 : 0;
    // A negative value would wrap to a large one in these casts, so the generator test checks
    // HasNegativeValue first.
    t.hActive = static_cast<USHORT>(g.hActive);
    t.hFrontPorch = static_cast<USHORT>(g.hFront + g.hBorder);
    t.hSyncWidth = static_cast<USHORT>(g.hSync);
    t.hBackPorch = static_cast<USHORT>(g.hBack + g.hBorder);
    t.vActive = static_cast<USHORT>(g.interlaced ? g.vActive / 2 : g.vActive);
    t.vFrontPorch = static_cast<USHORT>(g.vFront + g.vBorder);
    t.vSyncWidth = static_cast<USHORT>(g.vSync);
    t.vBackPorch = static_cast<USHORT>(g.vBack + g.vBorder);
    return t;
}

std::string Describe(const TimingRecord& t) {
    std::ostringstream out;
    out << "type " << t.type << ", " << t.pixelClock << " Hz, " << (t.interlaced ? "i" : "p")
        << ", sync " << int{t.syncTypes} << ", H " << t.hActive << " " << t.hFrontPorch << " "
        << t.hSyncWidth << " " << t.hBackPorch << (t.hPolarity ? " +" : " -") << ", V " << t.vActive
        << " " << t.vFrontPorch << " " << t.vSyncWidth << " " << t.vBackPorch
        << (t.vPolarity ? " +" : " -");
    return out.str();
}

}  // namespace qn::test
