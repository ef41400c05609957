#!/usr/bin/env python3
"""Writes the timing reference that the timing tests compare the driver with.

Every number comes from edid-decode (Debian package edid-decode), an independent decoder of
display timings: the established timings, the DMT list, the CTA-861 formats (VIC 1 to 107), and
GTF and CVT timings computed for the generated-resolution list at several rates, progressive and
interlaced, with and without margins.

Usage: scripts/make-timing-golden.py [output]   (default tests/driver/input/timing/data/timing-golden.txt)

Each line of the output is
  kind key clock_hz scan ha hf hs hb va vf vs vb hpol vpol hborder vborder aspect
kind:  est (established timing, key byte.bit), dmt (key 0xNN), vic (key N),
       gtf / cvt / cvtrb (key WxH,fps,scan,margins with fps as passed: fields per second when
       interlaced, scan p or i, margins 0 or 1)
scan:  p progressive; i interlaced, each field carrying half a line (odd field front porch + 0.5,
       even field back porch + 0.5); i= interlaced with both fields alike
va:    the frame's active lines (twice the field's when interlaced); the porches are per field
hpol/vpol: + or -; borders in pixels or lines on each side.
"""
import os
import re
import subprocess
import sys

# The generated-resolution list of the driver, in its order.
RESOLUTIONS = [
    (320, 200), (320, 240), (512, 384), (640, 350), (640, 400), (640, 480), (720, 400),
    (720, 480), (720, 576), (800, 600), (800, 480), (832, 624), (848, 480), (960, 600),
    (1024, 600), (1024, 768), (1088, 612), (1152, 864), (1280, 600), (1280, 720), (1280, 768),
    (1280, 800), (1280, 960), (1280, 1024), (1360, 768), (1366, 768), (1368, 768), (1400, 1050),
    (1440, 900), (1600, 900), (1600, 1024), (1600, 1200), (1680, 1050), (1792, 1344),
    (1856, 1392), (1920, 1080), (1920, 1200), (1920, 1440), (2048, 1152), (2048, 1536),
    (2560, 1440), (3072, 768), (3840, 1024),
]
PROGRESSIVE_RATES = ["50", "59.94", "60", "75", "85"]
INTERLACED_FIELD_RATES = ["50", "60"]
MARGIN_RATE = "60"

HEAD = re.compile(r"^(?P<prefix>.*?):\s+(?P<w>\d+)x(?P<h>\d+)(?P<i>i?)\s+[\d.]+ Hz\s+"
                  r"(?P<aspect>\d+:\d+)\s+[\d.]+ kHz\s+(?P<mhz>\d+)\.(?P<frac>\d{6}) MHz")
HLINE = re.compile(r"Hfront\s+(-?\d+) Hsync\s+(-?\d+) Hback\s+(-?\d+) Hpol ([PN])"
                   r"(?: Hborder (\d+))?")
VLINE = re.compile(r"Vfront\s+(-?\d+) Vsync\s+(-?\d+) Vback\s+(-?\d+) Vpol ([PN])"
                   r"(?: Vborder (\d+))?(.*)$")


def run(*args):
    out = subprocess.run(["edid-decode", *args], check=True, capture_output=True, text=True)
    return out.stdout


def parse_block(lines):
    """Parses one long-format timing: a header line and its H and V lines."""
    head = HEAD.match(lines[0].strip())
    if not head:
        raise ValueError("unexpected header: " + lines[0])
    h = HLINE.search(lines[1])
    v = VLINE.search(lines[2])
    if not h or not v:
        raise ValueError("unexpected timing lines: %r" % lines[1:3])
    scan = "p"
    if head.group("i"):
        tail = v.group(6).strip()
        if tail == "Both Fields":
            scan = "i="
        elif tail == "Vfront +0.5 Odd Field" and lines[3].strip().endswith("Vback  +0.5 Even Field"):
            second = VLINE.search(lines[3])
            if second.groups()[:5] != v.groups()[:5]:
                raise ValueError("fields differ beyond the half line: %r" % lines[2:4])
            scan = "i"
        else:
            raise ValueError("unexpected field description: %r" % lines[2:4])
    clock = int(head.group("mhz")) * 1000000 + int(head.group("frac"))
    pol = {"P": "+", "N": "-"}
    fields = [
        clock, scan,
        int(head.group("w")), int(h.group(1)), int(h.group(2)), int(h.group(3)),
        int(head.group("h")), int(v.group(1)), int(v.group(2)), int(v.group(3)),
        pol[h.group(4)], pol[v.group(4)],
        int(h.group(5) or 0), int(v.group(5) or 0),
        head.group("aspect"),
    ]
    return " ".join(str(f) for f in fields)


def single(*args):
    lines = run("-L", *args).splitlines()
    return parse_block(lines)


def established():
    """Established timings I and II (the third set repeats DMTs, which are listed as such)."""
    text = run("-L", "--list-established-timings").split("Established timings III")[0]
    lines = text.splitlines()
    out = []
    for n, line in enumerate(lines):
        m = re.match(r"^Byte (0x[0-9a-f]{2}), Bit (\d): ", line)
        if m:
            out.append("est %s.%s %s" % (m.group(1), m.group(2), parse_block(lines[n:n + 4])))
    return out


def dmts():
    ids = re.findall(r"^DMT (0x[0-9a-f]{2}):", run("--list-dmts"), re.M)
    return ["dmt %s %s" % (i, single("--dmt", i)) for i in ids]


def vics():
    return ["vic %d %s" % (n, single("--vic", str(n))) for n in range(1, 108)]


def generated():
    out = []
    cases = [(r, "p", 0) for r in PROGRESSIVE_RATES]
    cases += [(r, "i", 0) for r in INTERLACED_FIELD_RATES]
    cases.append((MARGIN_RATE, "p", 1))
    for fps, scan, margins in cases:
        for w, h in RESOLUTIONS:
            key = "%dx%d,%s,%s,%d" % (w, h, fps, scan, margins)
            extra = (",interlaced" if scan == "i" else "") + (",overscan" if margins else "")
            mode = "w=%d,h=%d,fps=%s%s" % (w, h, fps, extra)
            out.append("gtf %s %s" % (key, single("--gtf", mode)))
            out.append("cvt %s %s" % (key, single("--cvt", mode)))
            out.append("cvtrb %s %s" % (key, single("--cvt", mode + ",rb=1")))
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "tests", "driver", "input", "timing", "data", "timing-golden.txt")
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "edid-decode"],
                             capture_output=True, text=True).stdout.strip() or "unknown"
    lines = ["# Timing reference written by scripts/make-timing-golden.py from edid-decode " +
             version + ".",
             "# kind key clock_hz scan ha hf hs hb va vf vs vb hpol vpol hborder vborder aspect"]
    lines += established() + dmts() + vics() + generated()
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d timings" % (target, len(lines) - 2))


if __name__ == "__main__":
    main()
