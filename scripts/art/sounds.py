#!/usr/bin/env python3
"""Synthesises Corvane's two operation sounds as 44.1 kHz 16-bit mono WAV files.

corvane-open.wav: a soft rising two-note chime (work starts).
corvane-done.wav: a bright three-note resolving chime (work ends).
Each note is a sine with a few gentle partials, a quick attack and an exponential decay, with a
short feedback echo for air. Usage: sounds.py <resource-bundle-folder>
"""
import math
import struct
import sys
import wave

RATE = 44100


def note(freq, start, length, amplitude, decay):
    """(start sample, samples) of one bell-like note."""
    count = int(length * RATE)
    out = []
    partials = ((1.0, 1.0), (2.0, 0.32), (3.01, 0.12), (4.2, 0.05))
    for i in range(count):
        t = i / RATE
        attack = min(1.0, t / 0.006)
        envelope = attack * math.exp(-t * decay)
        value = sum(w * math.sin(2 * math.pi * freq * m * t) for m, w in partials)
        out.append(amplitude * envelope * value / 1.49)
    return int(start * RATE), out


def render(notes, total, path):
    buffer = [0.0] * int(total * RATE)
    for freq, start, length, amplitude, decay in notes:
        offset, samples = note(freq, start, length, amplitude, decay)
        for i, v in enumerate(samples):
            if offset + i < len(buffer):
                buffer[offset + i] += v
    # A light echo (70 ms, 25 %) for a sense of space.
    delay = int(0.07 * RATE)
    for i in range(delay, len(buffer)):
        buffer[i] += buffer[i - delay] * 0.25
    # Fade the tail to silence and normalise to -3 dBFS.
    fade = int(0.08 * RATE)
    for i in range(fade):
        buffer[-1 - i] *= i / fade
    peak = max(1e-9, max(abs(v) for v in buffer))
    scale = 0.707 / peak
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v * scale)) * 32767)) for v in buffer))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    # E5 then B5: an open fifth, rising.
    render([(659.25, 0.0, 0.55, 0.8, 7.5), (987.77, 0.09, 0.5, 0.7, 8.0)], 0.62, f"{folder}/corvane-open.wav")
    # G5, B5, D6: a major triad, resolving upwards.
    render([(783.99, 0.0, 0.6, 0.7, 6.5), (987.77, 0.08, 0.6, 0.65, 6.5), (1174.66, 0.16, 0.7, 0.75, 5.5)], 0.86,
           f"{folder}/corvane-done.wav")
    print(f"sounds written to {folder}")


if __name__ == "__main__":
    main()
