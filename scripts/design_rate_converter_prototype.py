#!/usr/bin/env python3
"""Designs the prototype low-pass filters of the audio rate converter and writes their tables.

Each quality q has a half-length of B units (4, 8, 12, 16) and 32 entries per unit. A unit is one
sample period of the lower of the two rates, so the cutoff follows whichever rate is lower. Each
filter is a Kaiser-windowed sinc; entry i is the impulse response at (i + 0.5) / 32 units from the
centre (the right half of a symmetric filter whose centre lies between two entries).

The table is stored in Q31 and normalised so that twice the sum of the entries divided by 32 is
exactly 1 (unit gain at DC).

The figures the script measures on the stored Q31 values (passband edge for a ripple limit,
stopband edge for an attenuation target) go into a header the tests read, so the tests check the
converter against what this design promises. They are measured on what the converter realises, not
on the prototype alone: the converter samples the prototype N times per unit (N = phases x input
rate / lower rate, an integer: 2, 3, 4 or 6 for the pairs of standard rates that have few phases,
hundreds otherwise), and that folds the response around multiples of N: the stopband adds to
itself, leaks into the passband and moves the gain at DC. The figures are the worst over those
densities. (Equal rates need no filter: the converter passes them through.) Rounding the
coefficients to 16 bits costs more on top, most where a decimating filter's taps are small; the
quality tests allow for it and driver/streaming/audio/rate_converter.h lists what each quality
reaches.

Plain Python (no numpy): run `python3 scripts/design_rate_converter_prototype.py` from the
repository root; it rewrites both generated files.
"""

import math
import os
import shutil
import subprocess

ENTRIES_PER_UNIT = 32

# (half-length units B, cutoff in cycles per unit, Kaiser beta, stopband target dB, ripple dB)
# The cutoff puts the sinc's zero crossings 34 to 37 entries apart (about 0.9 of the lower rate's
# Nyquist frequency); beta trades transition width for attenuation, growing with the length.
DESIGNS = [
    (4, 0.4375, 4.6, 40.0, 0.1),
    (8, 0.4375, 6.0, 60.0, 0.01),
    (12, 0.443, 8.0, 80.0, 0.002),
    (16, 0.46, 9.6, 96.0, 0.001),
]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE_PATH = os.path.join(ROOT, "driver", "streaming", "audio", "rate_converter_prototype.cpp")
FIGURES_PATH = os.path.join(ROOT, "tests", "driver", "streaming", "audio", "rate_converter_design.h")


def bessel_i0(x):
    """Modified Bessel function of the first kind, order 0, by its power series."""
    total = 1.0
    term = 1.0
    k = 1
    while term > 1e-17 * total:
        term *= (x / (2.0 * k)) ** 2
        total += term
        k += 1
    return total


def design(units, cutoff, beta):
    """The windowed sinc in Q31, normalised to an exact unit DC gain."""
    count = units * ENTRIES_PER_UNIT
    values = []
    for i in range(count):
        t = (i + 0.5) / ENTRIES_PER_UNIT
        arg = 2.0 * math.pi * cutoff * t
        sinc = 2.0 * cutoff * math.sin(arg) / arg
        window = bessel_i0(beta * math.sqrt(max(0.0, 1.0 - (t / units) ** 2))) / bessel_i0(beta)
        values.append(sinc * window)
    gain = 2.0 * sum(values) / ENTRIES_PER_UNIT
    table = [round(v / gain * 2**31) for v in values]
    # Rounding leaves the sum a few units off 16 * 2^31: put the remainder on the largest entry.
    table[0] += 16 * 2**31 - sum(table)
    assert all(-(2**31) <= v < 2**31 for v in table)
    return table


def response(table, frequency):
    """Gain of the stored filter at a frequency in cycles per unit."""
    total = 0.0
    for i, v in enumerate(table):
        total += v * math.cos(2.0 * math.pi * frequency * (i + 0.5) / ENTRIES_PER_UNIT)
    return 2.0 * total / ENTRIES_PER_UNIT / 2**31


# Sampling densities (samples per unit) of the converter's filters on the pin's rate pairs with few
# phases; None stands for the many-phase pairs, which see the prototype's own response.
DENSITIES = [None, 2, 3, 4, 6]


def interpolated(table, units):
    """The prototype at a distance in units, read from the table as the converter reads it: by
    4-point Lagrange interpolation, mirrored around the start, zero beyond the end."""
    count = len(table)

    def entry(i):
        if i < 0:
            i = -1 - i
        return table[i] / 2**31 if i < count else 0.0

    position = units * ENTRIES_PER_UNIT - 0.5
    base = math.floor(position)
    t = position - base
    return (
        -t * (t - 1) * (t - 2) / 6 * entry(base - 1)
        + (t + 1) * (t - 1) * (t - 2) / 2 * entry(base)
        - (t + 1) * t * (t - 2) / 2 * entry(base + 1)
        + (t + 1) * t * (t - 1) / 6 * entry(base + 2)
    )


def sampled_response(table, density):
    """Gain as a function of frequency (cycles per unit) of the prototype as the converter samples
    it, `density` times per unit: what its phases add up to."""
    half = len(table) // ENTRIES_PER_UNIT * density
    taps = [interpolated(table, m / density) for m in range(half)]

    def gain(frequency):
        total = taps[0]
        for m in range(1, half):
            total += 2.0 * taps[m] * math.cos(2.0 * math.pi * frequency * m / density)
        return total / density

    return gain


def measure(table, attenuation_db, ripple_db):
    """Passband edge (ripple within limit) and stopband edge (attenuation reached and kept), both
    as fractions of the Nyquist frequency (0.5 cycles per unit), and the figures reached, on the
    worst of the converter's sampling densities."""
    grid = [k / 2000.0 for k in range(2001)]  # 0 to 2 times the Nyquist frequency
    responses = []
    for n in DENSITIES:
        gain = (lambda f: response(table, f)) if n is None else sampled_response(table, n)
        responses.append([gain(f) for f in grid])
    gains = []
    for i in range(len(grid)):
        # The gain furthest from unity in the passband and from zero in the stopband: the one
        # with the largest deviation from unity is reported below the cutoff, the largest
        # magnitude above it.
        values = [r[i] for r in responses]
        if grid[i] < 0.5:
            gains.append(max(values, key=lambda g: abs(20.0 * math.log10(abs(g))) if g else 1e9))
        else:
            gains.append(max(values, key=abs))
    passband = 0.0
    worst_ripple = 0.0
    for f, g in zip(grid, gains):
        deviation = abs(20.0 * math.log10(abs(g)))
        if deviation > ripple_db:
            break
        passband = f
        worst_ripple = max(worst_ripple, deviation)
    limit = 10.0 ** (-attenuation_db / 20.0)
    stopband = None
    peak = 0.0
    for f, g in reversed(list(zip(grid, gains))):
        if abs(g) > limit:
            break
        peak = max(peak, abs(g))
        stopband = f
    assert stopband is not None
    return {
        "passband": passband * 2.0,
        "ripple": worst_ripple,
        "stopband": stopband * 2.0,
        "attenuation": -20.0 * math.log10(peak),
    }


def write_table(tables):
    lines = [
        "// Prototype low-pass filters of the audio rate converter, one per quality.",
        "// Generated by scripts/design_rate_converter_prototype.py: edit the script, not this file.",
        '#include "driver/streaming/audio/rate_converter_prototype.h"',
        "",
        "namespace {",
        "",
    ]
    for q, table in enumerate(tables):
        lines.append(f"constexpr LONG kQuality{q}[{len(table)}] = {{")
        row = []
        for v in table:
            row.append(f"{v},")
            if len(row) == 6:
                lines.append("    " + " ".join(row))
                row = []
        if row:
            lines.append("    " + " ".join(row))
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const PrototypeFilter kPrototypeFilters[kRateConverterQualities] = {")
    for q, (units, *_rest) in enumerate(DESIGNS):
        lines.append(f"    {{{units}, kQuality{q}}},")
    lines.append("};")
    with open(TABLE_PATH, "w") as out:
        out.write("\n".join(lines) + "\n")


def write_figures(figures):
    lines = [
        "// What the rate converter's prototype filters promise, measured on their stored values.",
        "// Generated by scripts/design_rate_converter_prototype.py: edit the script, not this file.",
        "#pragma once",
        "",
        "namespace qn::test {",
        "",
        "// Frequencies are fractions of the Nyquist frequency of the lower of the two rates.",
        "struct PrototypeDesign {",
        "    double passbandEdge;  // gain within passbandRippleDb of unity below this",
        "    double passbandRippleDb;",
        "    double stopbandEdge;  // gain at least stopbandAttenuationDb down above this",
        "    double stopbandAttenuationDb;",
        "};",
        "",
        "inline constexpr PrototypeDesign kPrototypeDesigns[4] = {",
    ]
    for f in figures:
        lines.append(
            f"    {{{f['passband']:.4f}, {f['ripple']:.5f}, {f['stopband']:.4f}, "
            f"{f['attenuation']:.1f}}},"
        )
    lines += ["};", "", "}  // namespace qn::test", ""]
    with open(FIGURES_PATH, "w") as out:
        out.write("\n".join(lines))


def main():
    tables = []
    figures = []
    for units, cutoff, beta, attenuation, ripple in DESIGNS:
        table = design(units, cutoff, beta)
        tables.append(table)
        f = measure(table, attenuation, ripple)
        figures.append(f)
        print(
            f"B={units:2d} first entry {table[0] / 2**31:.5f}, zero crossings every "
            f"{ENTRIES_PER_UNIT / (2 * cutoff):.1f} entries, passband to {f['passband']:.3f} "
            f"(ripple {f['ripple']:.4f} dB), stopband from {f['stopband']:.3f} "
            f"({f['attenuation']:.1f} dB)"
        )
    write_table(tables)
    write_figures(figures)
    # Keep regenerated files identical to the committed, formatted ones.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", TABLE_PATH, FIGURES_PATH], check=True, cwd=ROOT)


if __name__ == "__main__":
    main()
