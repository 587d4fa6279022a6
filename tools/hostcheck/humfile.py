#!/usr/bin/env python3
"""humfile.py OUT.wav RATE F0 [SECONDS [HARMONICS]]: a stereo 32-bit float test file for the host checks.

Content: sines at 327 Hz (-10 dBFS) and 1234 Hz (-14 dBFS), both 20 Hz or more from every line of a
50 or 60 Hz hum, plus a hum at F0 with HARMONICS lines (default 16) whose fundamental peaks 26 dB below
the content (line k at 1/sqrt(k) of it). The right channel's hum is the left's, its content is shifted
in phase, so a channel mix-up shows.
"""
import math, struct, sys

out, rate, f0 = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 6.0
harmonics = int(sys.argv[5]) if len(sys.argv) > 5 else 16
n = int(seconds * rate)
hum = 10 ** (-30 / 20)
lines = [(k * f0, hum / math.sqrt(k), 0.7 * k) for k in range(1, harmonics + 1) if k * f0 < 0.45 * rate]
content = [(327.0, 10 ** (-10 / 20)), (1234.0, 10 ** (-14 / 20))]
frames = bytearray()
for i in range(n):
    t = i / rate
    h = sum(a * math.sin(2 * math.pi * f * t + ph) for f, a, ph in lines)
    left = h + sum(a * math.sin(2 * math.pi * f * t) for f, a in content)
    right = h + sum(a * math.sin(2 * math.pi * f * t + 1.0) for f, a in content)
    frames += struct.pack('<ff', left, right)
fmt = struct.pack('<HHIIHHH', 3, 2, rate, rate * 8, 8, 32, 0)  # cbSize 0: a complete float header
fact = struct.pack('<I', n)
with open(out, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(fact) + 8 + len(frames)) + b'WAVE')
    f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
    f.write(b'fact' + struct.pack('<I', len(fact)) + fact)
    f.write(b'data' + struct.pack('<I', len(frames)) + frames)
