#!/usr/bin/env python3
"""Measures the tone on one channel of a 16-bit PCM WAV file with numpy: its frequency (the
peak of a Blackman-Harris windowed spectrum, refined by parabolic interpolation of the log magnitudes), its RMS
level in dBFS and its THD+N in dB (everything but the fundamental, relative to the whole signal,
over 20 Hz to 20 kHz). The first `skip` seconds are left out. Prints: rate frequency level thdn."""
import sys
import wave

import numpy as np


def main():
    path, channel, skip = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width != 2:
        sys.exit("not 16-bit PCM")
    x = np.frombuffer(raw, dtype="<i2").reshape(-1, channels)[:, channel] / 32768.0
    x = x[int(skip * rate):]
    n = len(x)
    if n < rate // 2:
        sys.exit("too short")
    level = 10 * np.log10(np.mean(x * x))
    # Four-term Blackman-Harris: side lobes below -92 dB, so that leakage does not pass for noise.
    t = 2 * np.pi * np.arange(n) / (n - 1)
    window = 0.35875 - 0.48829 * np.cos(t) + 0.14128 * np.cos(2 * t) - 0.01168 * np.cos(3 * t)
    spectrum = np.abs(np.fft.rfft(x * window))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    frequency = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n
    # THD+N: the power outside the fundamental's main lobe within the audio band.
    power = spectrum ** 2
    bins = np.fft.rfftfreq(n, 1 / rate)
    band = (bins >= 20) & (bins <= min(20000, rate / 2))
    lobe = np.abs(bins - frequency) <= 8 * rate / n
    thdn = 10 * np.log10(power[band & ~lobe].sum() / power[band].sum())
    print(f"{rate} {frequency:.4f} {level:.3f} {thdn:.2f}")


main()
