"""Reads a MIDI file with mido and prints what the tests compare, one item
a line, times in ticks from the start:

  header FORMAT TRACKS TICKS_PER_BEAT
  tempo MICROSECONDS_PER_BEAT TICK
  note PITCH START END CHANNEL VELOCITY   (channel counted from 1)
  end TICK                               (the end of the longest track)

Notes are listed by start, from every track. The file is also played
through mido's own iteration (tracks merged, times in seconds), as a
program that plays MIDI reads it, so that an event mido cannot take fails
here. Run with the system Python, where Debian's python3-mido is.
"""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
for _ in midi:
    pass
print("header", midi.type, len(midi.tracks), midi.ticks_per_beat)
notes = []
end = 0
for track in midi.tracks:
    tick = 0
    sounding = {}
    for message in track:
        tick += message.time
        if message.type == "set_tempo":
            print("tempo", message.tempo, tick)
        elif message.type == "note_on" and message.velocity > 0:
            sounding[(message.channel, message.note)] = (tick, message.velocity)
        elif message.type in ("note_off", "note_on"):
            start, velocity = sounding.pop((message.channel, message.note))
            notes.append((start, message.note, tick, message.channel + 1,
                          velocity))
        elif message.type == "end_of_track":
            end = max(end, tick)
    if sounding:
        sys.exit("notes left sounding: %r" % sounding)
for start, pitch, stop, channel, velocity in sorted(notes):
    print("note", pitch, start, stop, channel, velocity)
print("end", end)
