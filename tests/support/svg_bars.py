"""Parses an SVG file as XML (a failure to parse exits with status 1) and
prints, one a line:
  size WIDTH STYLE VIEWBOX     the root's width, style and viewBox
  bar X Y WIDTH HEIGHT TITLE   each note's bar ("note" class)
  cont X Y WIDTH HEIGHT TITLE  each bar going on from the line before
  system N TOP BOTTOM          each line of the roll, from 0
  barline N X, beatline N X, start N X, end N X
                               the vertical lines of line N, by class
  name N TEXT                  the pitch names at the start of line N
  label TEXT                   the text written on the notes
  text TEXT                    every text element, in order"""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
root = ElementTree.parse(sys.argv[1]).getroot()
if root.tag != SVG + "svg":
    sys.exit("the root is not an svg element")
print("size", root.get("width"), root.get("style"), root.get("viewBox"))
for rect in root.iter(SVG + "rect"):
    kind = {"note": "bar", "note continued": "cont"}.get(rect.get("class"))
    if kind:
        title = rect.find(SVG + "title")
        print(kind, rect.get("x"), rect.get("y"), rect.get("width"),
              rect.get("height"), title.text if title is not None else "")
systems = [g for g in root.iter(SVG + "g") if g.get("class") == "system"]
for number, system in enumerate(systems):
    edges = [float(line.get("y1")) for line in system.iter(SVG + "line")
             if line.get("class") == "edge"]
    print("system", number, min(edges), max(edges))
    for line in system.iter(SVG + "line"):
        kind = {"bar": "barline", "beat": "beatline", "start": "start",
                "end": "end"}.get(line.get("class"))
        if kind:
            print(kind, number, line.get("x1"))
    for text in system.iter(SVG + "text"):
        if text.get("class") == "name" and text.get("y") is not None:
            print("name", number, text.text)
for text in root.iter(SVG + "text"):
    if text.get("class") == "label":
        print("label", text.text)
for text in root.iter(SVG + "text"):
    print("text", text.text)
