"""Parses an SVG file as XML (a failure to parse exits with status 1) and
prints each note bar, one a line: its x, y, width and height, then its
title."""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
root = ElementTree.parse(sys.argv[1]).getroot()
if root.tag != SVG + "svg":
    sys.exit("the root is not an svg element")
print("size", root.get("width"), root.get("height"))
for rect in root.iter(SVG + "rect"):
    if rect.get("class") == "note":
        title = rect.find(SVG + "title")
        print("bar", rect.get("x"), rect.get("y"), rect.get("width"),
              rect.get("height"), title.text if title is not None else "")
for text in root.iter(SVG + "text"):
    print("text", text.text)
