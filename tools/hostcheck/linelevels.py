#!/usr/bin/env python3
"""linelevels.py IN.wav OUT.wav F0 [HARMONICS [FROM_SECONDS]]: level of each hum line and content tone,
before and after, measured coherently (Hann-windowed DFT at the exact frequency) over FROM_SECONDS
(default 3) to the end of the left channel. Prints one row per line and a summary."""
import cmath, math, os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavdiff import read  # noqa: E402  (reads float and PCM WAV files)

def level(x, rate, f, start):
    seg = x[start:]
    n = len(seg)
    w = cmath.exp(-2j * math.pi * f / rate)
    acc, z, wsum = 0j, 1 + 0j, 0.0
    for i, v in enumerate(seg):
        h = 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))
        acc += v * h * z
        wsum += h
        z *= w
        if i % 4096 == 4095: z = cmath.exp(-2j * math.pi * f * (i + 1) / rate)  # keep the phasor exact
    return 20 * math.log10(max(2 * abs(acc) / wsum, 1e-12))

a, rate = read(sys.argv[1]); b, rb = read(sys.argv[2])
assert rate == rb, "rates differ"
f0 = float(sys.argv[3])
harmonics = int(sys.argv[4]) if len(sys.argv) > 4 else 16
start = int(float(sys.argv[5]) * rate) if len(sys.argv) > 5 else 3 * rate
drops = []
for k in range(1, harmonics + 1):
    f = k * f0
    if f >= 0.45 * rate: break
    li, lo = level(a[0], rate, f, start), level(b[0], rate, f, start)
    drops.append(li - lo)
    print(f"h{k:<2} {f:8.2f} Hz  in {li:7.1f} dB  out {lo:7.1f} dB  removed {li - lo:6.1f} dB")
for f in (327.0, 1234.0):
    li, lo = level(a[0], rate, f, start), level(b[0], rate, f, start)
    print(f"tone {f:7.1f} Hz  in {li:7.1f} dB  out {lo:7.1f} dB  change {lo - li:+7.3f} dB")
print(f"worst h1-h8 {min(drops[:8]):.1f} dB, mean h1-h{len(drops)} {sum(drops) / len(drops):.1f} dB")
