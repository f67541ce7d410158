"""Reads a partwise MusicXML score with the standard library's XML parser and
prints what the tests compare, one note a line, in the order written:

  note MEASURE PITCH NAME TYPE ACCIDENTAL BEAM1 BEAM2 START
  rest MEASURE TYPE BEAM1

PITCH is the MIDI note number that the step, alter and octave give; NAME
the written name (F#4, Gb4, E4); TYPE the note value (eighth, 16th ...);
ACCIDENTAL the sign shown, and BEAM1 and BEAM2 the <beam> of number 1 and
2 (begin, continue, end, or a hook), each '-' where there is none; a rest
under a beam has one. A note
hidden with print-object="no" is left out. Run with the system Python.
"""
import sys
import xml.etree.ElementTree as ET

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def text(element, path):
    found = element.find(path)
    return found.text.strip() if found is not None and found.text else "-"


root = ET.parse(sys.argv[1]).getroot()
for measure in root.iter("measure"):
    number = measure.get("number")
    start = 0
    for note in measure.iter("note"):
        at = start
        start += int(text(note, "duration"))
        if note.get("print-object") == "no":
            continue
        value = text(note, "type")
        beams = {beam.get("number", "1"): beam.text.strip()
                 for beam in note.findall("beam")}
        if note.find("rest") is not None:
            print("rest", number, value, beams.get("1", "-"))
            continue
        step = text(note, "pitch/step")
        alter_text = text(note, "pitch/alter")
        alter = 0 if alter_text == "-" else int(float(alter_text))
        octave = int(text(note, "pitch/octave"))
        pitch = (octave + 1) * 12 + STEPS[step] + alter
        name = step + {-1: "b", 0: "", 1: "#"}.get(alter, "?") + str(octave)
        print("note", number, pitch, name, value, text(note, "accidental"),
              beams.get("1", "-"), beams.get("2", "-"), at)
