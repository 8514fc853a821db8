#!/usr/bin/env python3
"""Synthesises the run's start and end tones: two short notes each with a soft
attack, a decaying tail and a quiet octave above (rising for start, falling for
end). 44.1 kHz, 16-bit mono WAV. Standard library only.

    python3 scripts/assets/make_sounds.py assets/sounds
"""
import math
import os
import struct
import sys
import wave

RATE = 44100


def note(frequency, seconds, volume=0.5):
    samples = []
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        attack = min(1.0, t / 0.008)
        decay = math.exp(-t * 9.0)
        release = min(1.0, (count - i) / (RATE * 0.01))
        tone = math.sin(2 * math.pi * frequency * t) + 0.25 * math.sin(4 * math.pi * frequency * t)
        samples.append(volume * attack * decay * release * tone / 1.25)
    return samples


def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    e5, a5 = 659.25, 880.0
    write(os.path.join(folder, "start.wav"), note(e5, 0.12) + note(a5, 0.22))
    write(os.path.join(folder, "end.wav"), note(a5, 0.12) + note(e5, 0.22))
