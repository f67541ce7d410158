"""Reads a WAV file with Python's own wave module and prints its format and
its samples, for the tests to analyse:

  CHANNELS SAMPLE_WIDTH RATE FRAMES
  then one sample a line (16-bit, signed)
"""
import array
import sys
import wave

with wave.open(sys.argv[1], "rb") as wav:
    channels, width, rate, frames = (wav.getnchannels(), wav.getsampwidth(),
                                     wav.getframerate(), wav.getnframes())
    data = wav.readframes(frames)
print(channels, width, rate, frames)
if width != 2:
    sys.exit("not 16-bit")
samples = array.array("h")
samples.frombytes(data)
if sys.byteorder != "little":
    samples.byteswap()
sys.stdout.write("\n".join(map(str, samples)))
sys.stdout.write("\n")
