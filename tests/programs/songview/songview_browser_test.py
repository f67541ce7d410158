#!/usr/bin/python3
"""songview's page in a real browser: headless Chromium, driven over its
DevTools protocol (python3-websocket).

The page loads and shows the tune (the count and length, abcjs's staff,
the piano roll); each note that songentry appends (the built program, its
input piped) is drawn without a reload, and the time from the start of
songentry to the frame that shows it is measured over a series of appends:
the median and the worst must be under 300 ms; a second page open
follows too. A file replaced by rename,
moved away and back, and damaged, is followed, the damage shown with its
byte offset while the server lives on. The play button plays the tune
from the note clicked, marking the note heard. A screenshot of the page
is left in the build folder, songview-page.png, and one of the damaged
file, songview-damaged.png.

Arguments: songview, songentry, the folder for the screenshot. Skips
(77) without chromium or python3-websocket, unless SONGENTRY_CI is set.
"""
import base64
import json
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
APPENDS = 20
LIMIT_MS = 300


def skip(why):
    if os.environ.get("SONGENTRY_CI"):
        print("browser test: " + why, file=sys.stderr)
        sys.exit(1)
    print("browser test: skipped: " + why + " (tools/install-deps.sh --ci)")
    sys.exit(SKIP)


try:
    import websocket  # python3-websocket
except ImportError:
    skip("python3-websocket is not installed")

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
if CHROMIUM is None:
    skip("chromium is not installed")

songview, songentry, out_dir = sys.argv[1:4]
failures = []


def fail(what):
    print("browser test: " + what, file=sys.stderr)
    failures.append(what)


def record(letter, delay):
    """A song file's record (song_record.h): the letter, the delay as a
    little-endian binary32, every 0x0A stored as 0x0D 0x0A."""
    raw = letter.encode() + struct.pack("<f", delay)
    return raw.replace(b"\n", b"\r\n")


class Page:
    """One page of the browser, over its DevTools websocket."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=30,
                                              suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method,
                                 "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + str(message["error"]))
                return message["result"]

    def eval(self, expression, wait=False):
        result = self.call("Runtime.evaluate", expression=expression,
                           returnByValue=True, awaitPromise=wait)
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " +
                               json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def until(self, condition, timeout_ms=5000):
        """Waits in the page until `condition` (JS) is true; returns the
        time then (Date.now()), or None after the timeout. A page still
        being loaded is waited for."""
        deadline = time.time() + timeout_ms / 1000
        while True:
            try:
                return self.wait_in_page(condition, timeout_ms)
            except RuntimeError as error:
                if "context" not in str(error) or time.time() > deadline:
                    raise
                time.sleep(0.05)

    def wait_in_page(self, condition, timeout_ms):
        return self.eval(
            "new Promise((done) => { const end = Date.now() + %d;"
            " const look = () => { if (%s) done(Date.now());"
            " else if (Date.now() > end) done(null);"
            " else setTimeout(look, 2); }; look(); })"
            % (timeout_ms, condition), wait=True)


def start_browser(profile):
    browser = subprocess.Popen(
        [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu",
         "--disable-dev-shm-usage", "--no-first-run",
         "--no-default-browser-check",
         "--autoplay-policy=no-user-gesture-required",
         "--remote-debugging-port=0", "--user-data-dir=" + profile,
         "--window-size=1200,900", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = browser.stderr.readline().decode(errors="replace")
        if line.startswith("DevTools listening on "):
            port = line.split("//")[1].split("/")[0]
            return browser, port
        if not line and browser.poll() is not None:
            break
    browser.kill()
    raise RuntimeError("chromium did not start its DevTools server")


def page_socket(devtools):
    for target in json.load(urllib.request.urlopen(
            "http://%s/json/list" % devtools)):
        if target["type"] == "page":
            return target["webSocketDebuggerUrl"]
    raise RuntimeError("chromium has no page")


def append_note(folder, text):
    subprocess.run([songentry], input=text.encode(), cwd=folder,
                   stdout=subprocess.DEVNULL, check=True, timeout=10)


def main():
    work = tempfile.mkdtemp(prefix="songview-browser-")
    server = browser = None
    try:
        folder = os.path.join(work, "tune")
        os.mkdir(folder)
        append_note(folder, "C 0.5 y D 0.5 y E 1 y F 0.5 y G 0.5 y A 1 n")
        server = subprocess.Popen(
            [songview, "--port", "0", "--title", "Growing tune",
             "--meter", "3/4"], cwd=folder, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        url = server.stdout.readline().decode().strip()
        if not url.startswith("http://127.0.0.1:"):
            fail("songview's first line was %r" % url)
            return
        browser, devtools = start_browser(os.path.join(work, "profile"))
        page = Page(page_socket(devtools))
        page.call("Page.enable")
        page.call("Runtime.enable")
        page.call("Page.navigate", url=url)

        # The page as loaded: the count and length, the staff, the roll.
        if page.until("window.songview && songview.shown.length > 0") is None:
            fail("the page drew no view")
            return
        summary = page.eval("document.getElementById('summary').textContent")
        if summary != "6 notes, 0:04":
            fail("the page says %r, not '6 notes, 0:04'" % summary)
        title = page.eval("document.getElementById('title').textContent")
        if title != "Growing tune":
            fail("the page's title is %r" % title)
        staff = page.eval(
            "({notes: document.querySelectorAll('#score svg .abcjs-note')"
            ".length, lines: document.querySelectorAll('#score svg "
            ".abcjs-staff path, #score svg .abcjs-staff').length,"
            " meter: document.querySelectorAll('#score svg "
            ".abcjs-time-signature').length,"
            " bars: document.querySelectorAll('#score svg .abcjs-bar')"
            ".length})")
        if staff["notes"] != 6 or staff["meter"] < 1 or staff["bars"] < 2:
            fail("abcjs drew %r, not 6 notes, a meter and bar lines" % staff)
        if page.until("(() => { const i = document.querySelector('#roll "
                      "img'); return i && i.complete && i.naturalWidth > 0; "
                      "})()") is None:
            fail("the piano roll did not load")

        # Each append, drawn: from songentry's start to the first frame
        # that shows the new count.
        latencies = []
        notes = 6
        for i in range(APPENDS):
            notes += 1
            start = time.time() * 1000
            append_note(folder, "ABCDEFG"[i % 7] + " 0.25 n")
            shown = page.until(
                "songview.shown.length && songview.shown[songview.shown"
                ".length - 1].notes === %d && songview.shown[songview.shown"
                ".length - 1].at !== null" % notes)
            if shown is None:
                fail("append %d was not drawn" % (i + 1))
                break
            stamp = page.eval("songview.shown.find((v) => v.notes === %d).at"
                              % notes)
            latencies.append(stamp - start)
        if latencies:
            median = statistics.median(latencies)
            worst = max(latencies)
            print("redraw after songentry's append, over %d appends: "
                  "median %.0f ms, worst %.0f ms"
                  % (len(latencies), median, worst))
            if median >= LIMIT_MS or worst >= LIMIT_MS:
                fail("a redraw took %.0f ms (median %.0f); the limit is %d"
                     % (worst, median, LIMIT_MS))
        # The heading and the roll beneath it tell the same count and
        # length.
        with urllib.request.urlopen(url + "view", timeout=5) as answer:
            view = json.load(answer)
        about = re.search(r", ([0-9]+:[0-9]{2}), ([0-9]+) notes<", view["svg"])
        summary = page.eval("document.getElementById('summary').textContent")
        if about is None or summary != "%s notes, %s" % (about.group(2),
                                                          about.group(1)):
            fail("the page says %r, the roll %r" %
                 (summary, about and about.group(0)))
        drawn = page.eval("document.querySelectorAll('#score svg "
                          ".abcjs-note').length")
        if drawn < notes:
            fail("the staff has %d notes after the appends, not %d"
                 % (drawn, notes))
        reloads = page.eval("performance.getEntriesByType('navigation')"
                            ".length")
        if reloads != 1:
            fail("the page was loaded %r times" % reloads)

        # Every open page follows: a second one, then an append seen by
        # both.
        request = urllib.request.Request(
            "http://%s/json/new?%s" % (devtools, url), method="PUT")
        with urllib.request.urlopen(request) as answer:
            second = Page(json.load(answer)["webSocketDebuggerUrl"])
        if second.until("window.songview && songview.shown.length > 0 &&"
                        " songview.shown[songview.shown.length - 1].notes"
                        " === %d" % notes) is None:
            fail("a second page did not show the tune")
        notes += 1
        append_note(folder, "c 0.5 n")
        for shown_by in [page, second]:
            if shown_by.until("songview.shown[songview.shown.length - 1]"
                              ".notes === %d" % notes) is None:
                fail("an open page missed the append")
        second.call("Page.close")
        page.call("Page.bringToFront")

        # The screenshot, with the staff and roll of the grown tune.
        shot = page.call("Page.captureScreenshot", format="png")
        path = os.path.join(out_dir, "songview-page.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print("screenshot: " + path)

        # Play from a note clicked: the cursor moves there, the recording
        # plays from its time, and the note heard is marked.
        page.eval("document.querySelectorAll('#score svg .abcjs-note')[3]"
                  ".dispatchEvent(new MouseEvent('mousedown', {bubbles: "
                  "true})); document.querySelectorAll('#score svg "
                  ".abcjs-note')[3].dispatchEvent(new MouseEvent('mouseup',"
                  " {bubbles: true}))")
        cursor = page.eval("document.getElementById('cursor-text')"
                           ".textContent")
        if cursor != "from 2.0 s":
            fail("a click on the fourth note set the cursor %r" % cursor)
        page.eval("document.getElementById('play').click()")
        if page.until("document.querySelectorAll('#score .heard').length > 0"
                      " && !document.getElementById('audio').paused",
                      8000) is None:
            fail("play marked no note heard")
        else:
            played = page.eval("document.getElementById('audio').currentTime")
            if played < 2.0:
                fail("play started at %.2f s, not the cursor's 2 s" % played)
            page.eval("document.getElementById('play').click()")

        # Replaced by rename, as songedit replaces it: the new tune.
        replacement = os.path.join(folder, "new.dat")
        with open(replacement, "wb") as f:
            f.write(record("E", 1) + record("G", 1))
        os.rename(replacement, os.path.join(folder, "SONG1.DAT"))
        if page.until("songview.shown[songview.shown.length - 1].notes === 2"
                      ) is None:
            fail("the replacement was not shown")
        # Moved away (missing), then back.
        os.rename(os.path.join(folder, "SONG1.DAT"),
                  os.path.join(folder, "away.dat"))
        if page.until("document.getElementById('problem').textContent"
                      ".includes('SONG1.DAT')") is None:
            fail("the file moved away was not shown as missing")
        os.rename(os.path.join(folder, "away.dat"),
                  os.path.join(folder, "SONG1.DAT"))
        if page.until("songview.shown[songview.shown.length - 1].notes === 2"
                      " && document.getElementById('problem').hidden"
                      ) is None:
            fail("the file moved back was not shown")
        # Damaged: a torn record after the two whole ones (10 bytes).
        with open(os.path.join(folder, "SONG1.DAT"), "ab") as f:
            f.write(b"A\x00")
        if page.until("document.getElementById('problem').textContent"
                      ".includes('byte offset 10')") is None:
            fail("the damage was not shown with its byte offset: %r" %
                 page.eval("document.getElementById('problem').textContent"))
        else:
            damaged = page.eval("document.getElementById('problem')"
                                ".classList.contains('damaged')")
            if not damaged:
                fail("the damage is not shown as damage")
            shot = page.call("Page.captureScreenshot", format="png")
            path = os.path.join(out_dir, "songview-damaged.png")
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            print("screenshot of the damage: " + path)
        if server.poll() is not None:
            fail("songview ended with the damaged file")
        with urllib.request.urlopen(url + "view", timeout=5) as answer:
            view = json.load(answer)
        if view["notes"] != 2 or not view["damaged"]:
            fail("the damaged file's view is %r" % view)
    finally:
        if browser is not None:
            browser.kill()
            browser.wait()
        if server is not None:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=5)
            errors = server.stderr.read().decode(errors="replace")
            if errors:
                print("songview said: " + errors, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    sys.exit(1)
print("the page showed, followed and played the tune")
