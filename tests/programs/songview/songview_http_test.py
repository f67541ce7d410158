#!/usr/bin/python3
"""songview as a client other than its page sees it, in plain HTTP over a
socket of our own: what it refuses (a foreign or missing Host, paths
outside its routes however spelt, methods other than GET and HEAD), what
it answers, where it listens (127.0.0.1 alone), and how it starts and
ends: its address as the first line, --open handing that address to
xdg-open as one argument, a port in use, and SIGTERM, SIGHUP and SIGINT
ending it at once as each signal does, with a page's event stream open
and while a long tune is read. A song file missing at the start, then
written by songentry, given a tune header, then damaged, is shown each
time as it is.

Arguments: songview, songentry.
"""
import json
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time

songview, songentry = sys.argv[1:3]
failures = []


def fail(what):
    print("http test: " + what, file=sys.stderr)
    failures.append(what)


def start(folder, *args, env=None):
    server = subprocess.Popen([songview, "--port", "0", *args], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env)
    url = server.stdout.readline().decode()
    if not url.startswith("http://127.0.0.1:") or not url.endswith("/\n"):
        fail("the first line was %r" % url)
        server.kill()
        raise SystemExit(1)
    port = int(url.split(":")[2].rstrip("/\n"))
    return server, port


def ask(port, request):
    """Sends the raw request; returns the status and the whole answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request.encode("latin-1"))
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    head = answer.split(b"\r\n", 1)[0].decode("latin-1").split()
    return (int(head[1]) if len(head) > 1 else 0), answer


def get(port, target, host=None, method="GET", extra=""):
    host = "127.0.0.1:%d" % port if host is None else host
    host_line = "Host: %s\r\n" % host if host != "" else ""
    return ask(port, "%s %s HTTP/1.1\r\n%s%sConnection: close\r\n\r\n"
               % (method, target, host_line, extra))


def check_loopback_only(port):
    """The listening socket, as the kernel lists it: on 127.0.0.1 alone,
    and on no IPv6 address."""
    listening = []
    for table in ["/proc/net/tcp", "/proc/net/tcp6"]:
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                address, hex_port = fields[1].split(":")
                if int(hex_port, 16) == port and fields[3] == "0A":
                    listening.append((table, address))
    if listening != [("/proc/net/tcp", "0100007F")]:
        fail("songview listens on %r, not 127.0.0.1 alone" % listening)


def check_routes(port):
    # What is answered, under either name of this machine.
    for target, host, kind in [
            ("/", None, b"text/html"),
            ("/", "localhost:%d" % port, b"text/html"),
            ("/", "LOCALHOST:%d" % port, b"text/html"),
            ("/abcjs-basic-min.js", None, b"text/javascript"),
            ("/view", None, b"application/json"),
            ("/view?x=1", None, b"application/json"),
            ("/tune.wav", None, b"audio/wav")]:
        status, answer = get(port, target, host)
        if status != 200 or b"Content-Type: " + kind not in answer:
            fail("GET %s (Host %s) answered %d" % (target, host, status))
    status, answer = get(port, "/", method="HEAD")
    if status != 200 or answer.split(b"\r\n\r\n", 1)[1] != b"":
        fail("HEAD / answered %d with a body" % status)

    # A Host that is not this server's address: refused before anything.
    for host in ["evil.example:%d" % port, "127.0.0.1", "localhost",
                 "127.0.0.1:%d" % (port + 1), "127.0.0.2:%d" % port,
                 "[::1]:%d" % port, "localhost.:%d" % port,
                 "127.0.0.1:%d.evil.example" % port, ""]:
        status, answer = get(port, "/", host)
        if status != 421 or b"<html" in answer:
            fail("Host %r answered %d" % (host, status))
    status, _ = ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                    "Host: evil.example\r\nConnection: close\r\n\r\n" % port)
    if status != 421:
        fail("two Host headers answered %d" % status)
    status, _ = get(port, "/view", "evil.example:%d" % port)
    if status != 421:
        fail("the view under a foreign Host answered %d" % status)

    # Paths outside the routes, however spelt: nothing from the disk.
    for target in ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                   "/..%2f..%2fetc%2fpasswd", "//etc/passwd", "/etc/passwd",
                   "/SONG1.DAT", "/%53ONG1.DAT", "/./", "/index.html",
                   "/view/", "/abcjs-basic-min.js/../SONG1.DAT",
                   "http://127.0.0.1:%d/../SONG1.DAT" % port,
                   "/page.html", "/%2F", "/\\..\\SONG1.DAT"]:
        status, answer = get(port, target)
        body = answer.split(b"\r\n\r\n", 1)[-1]
        if status not in (400, 404) or b"root:" in body or b"C\x00" in body:
            fail("GET %s answered %d" % (target, status))

    # Methods other than GET and HEAD.
    for method in ["POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"]:
        status, answer = get(port, "/", method=method,
                             extra="Content-Length: 0\r\n")
        if status != 405 or b"Allow: GET, HEAD" not in answer:
            fail("%s / answered %d" % (method, status))


def events_open(port):
    """A page's event stream, open, its first event read."""
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
               % port).encode())
    got = b""
    while b"data: " not in got:
        got += s.recv(65536)
    return s


def check_signals(folder):
    for sig in [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]:
        server, port = start(folder)
        stream = events_open(port)
        sent = time.monotonic()
        server.send_signal(sig)
        try:
            server.wait(timeout=2)
        except subprocess.TimeoutExpired:
            server.kill()
            fail("%s did not end songview" % sig.name)
            continue
        took = time.monotonic() - sent
        stream.close()
        if server.returncode != -sig:
            fail("%s ended songview with %d" % (sig.name, server.returncode))
        if took > 0.5:
            fail("%s took %.2f s to end songview" % (sig.name, took))
        if server.stderr.read():
            fail("%s made songview print an error" % sig.name)


def check_signal_during_a_render(work):
    """A long tune takes songview a while to read and render: a signal
    that comes meanwhile ends it at once all the same, and its address
    came out before the first reading."""
    folder = os.path.join(work, "long")
    os.mkdir(folder)
    records = b"".join(b"CDEFGAB"[i % 7:i % 7 + 1] + struct.pack("<f", 0.25)
                       for i in range(200000))
    with open(os.path.join(folder, "SONG1.DAT"), "wb") as f:
        f.write(records.replace(b"\n", b"\r\n"))
    began = time.monotonic()
    server, port = start(folder)
    if time.monotonic() - began > 0.5:
        fail("the address of a long tune came after %.2f s"
             % (time.monotonic() - began))
    time.sleep(0.1)  # into the first reading
    sent = time.monotonic()
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=2)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    took = time.monotonic() - sent
    if server.returncode != -signal.SIGTERM or took > 0.5:
        fail("SIGTERM during a render ended songview with %d after %.2f s"
             % (server.returncode, took))


def check_port_in_use(folder):
    first, port = start(folder)
    second = subprocess.run([songview, "--port", str(port)], cwd=folder,
                            capture_output=True, timeout=10)
    first.terminate()
    first.wait()
    err = second.stderr.decode()
    if second.returncode != 3 or not err.startswith(
            "songview: cannot listen on 127.0.0.1:%d: " % port):
        fail("a port in use: status %d, %r" % (second.returncode, err))
    if second.stdout:
        fail("a port in use printed %r" % second.stdout)


def check_open(folder, work):
    # A stand-in for xdg-open that writes down its arguments, one a line,
    # and prints on its standard output, which must not reach ours.
    bin_dir = os.path.join(work, "bin")
    os.mkdir(bin_dir)
    opener = os.path.join(bin_dir, "xdg-open")
    told = os.path.join(work, "opened")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$@\" > %s\n"
                "echo opened a browser\n" % told)
    os.chmod(opener, stat.S_IRWXU)
    env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
    server, port = start(folder, "--open", env=env)
    deadline = time.time() + 5
    while not os.path.exists(told) and time.time() < deadline:
        time.sleep(0.02)
    time.sleep(0.1)
    server.terminate()
    out, _ = server.communicate(timeout=5)
    try:
        with open(told) as f:
            args = f.read()
    except FileNotFoundError:
        args = None
    if args != "1\nhttp://127.0.0.1:%d/\n" % port:
        fail("xdg-open was given %r" % args)
    if out:
        fail("xdg-open's output reached songview's: %r" % out)
    # Without any xdg-open, the server says so and serves all the same.
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    server, port = start(folder, "--open",
                         env=dict(os.environ, PATH=empty))
    status, _ = get(port, "/")
    server.terminate()
    _, err = server.communicate(timeout=5)
    if status != 200 or b"songview: cannot start xdg-open: " not in err:
        fail("without xdg-open: %d, %r" % (status, err))


def view_of(port):
    status, answer = get(port, "/view")
    return json.loads(answer.split(b"\r\n\r\n", 1)[1]) if status == 200 \
        else None


def until_view(port, test, seconds=2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        view = view_of(port)
        if test(view):
            return view
        time.sleep(0.01)
    return view_of(port)


def check_growth(work):
    """From no file at all to a tune, and then a damaged file: each shown
    as it is, the server going on."""
    folder = os.path.join(work, "empty-start")
    os.mkdir(folder)
    server, port = start(folder)
    try:
        view = view_of(port)
        if view is None or view["notes"] != 0 or \
                "SONG1.DAT" not in view["problem"]:
            fail("a missing song file showed as %r" % view)
        subprocess.run([songentry], input=b"G 1 n", cwd=folder,
                       stdout=subprocess.DEVNULL, check=True, timeout=10)
        view = until_view(port, lambda v: v and v["notes"] == 1)
        if view["notes"] != 1 or view["problem"] != "" or \
                view["summary"] != "1 note, 0:01":
            fail("the first note showed as %r" % view)
        # The tune header: read as songexport reads it, whenever it
        # changes; a bad line shown with its place; gone, gone.
        header = os.path.join(folder, "SONG1.DAT.tune")
        with open(header, "w") as f:
            f.write("# a waltz\ntitle Headed tune\nmeter 3/4\n")
        view = until_view(port, lambda v: v and v["title"] == "Headed tune")
        if view["title"] != "Headed tune" or "M:3/4\n" not in view["abc"]:
            fail("the header showed as %r" % view)
        with open(header, "w") as f:
            f.write("meter 5/5\n")
        view = until_view(port, lambda v: v and v["problem"] != "")
        if not view["problem"].startswith("SONG1.DAT.tune:1: bad meter"):
            fail("a bad header line showed as %r" % view["problem"])
        os.remove(header)
        view = until_view(port, lambda v: v and v["title"] == "SONG1" and
                          v["problem"] == "")
        if view["title"] != "SONG1" or "M:4/4\n" not in view["abc"]:
            fail("the header removed showed as %r" % view)
        with open(os.path.join(folder, "SONG1.DAT"), "wb") as f:
            # C 0.5, then a record whose letter is a blank: damage.
            f.write(b"C\x00\x00\x00\x3f \x00\x00\x80\x3f")
        view = until_view(port, lambda v: v and v["damaged"])
        if not view["damaged"] or view["notes"] != 1 or \
                "SONG1.DAT: byte offset 5: " not in view["problem"]:
            fail("a text file as the song file showed as %r" % view)
        if server.poll() is not None:
            fail("songview ended on a damaged file")
        # A link into another folder, whose writes the folder's watch does
        # not see: shown within 300 ms all the same.
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        subprocess.run([songentry], input=b"A 1 n", cwd=elsewhere,
                       stdout=subprocess.DEVNULL, check=True, timeout=10)
        link = os.path.join(folder, "SONG1.DAT")
        os.remove(link)
        os.symlink(os.path.join(elsewhere, "SONG1.DAT"), link)
        until_view(port, lambda v: v and v["notes"] == 1 and not v["damaged"])
        for notes in range(2, 7):
            began = time.monotonic()
            subprocess.run([songentry], input=b"B 1 n", cwd=elsewhere,
                           stdout=subprocess.DEVNULL, check=True, timeout=10)
            view = until_view(port, lambda v: v and v["notes"] == notes)
            took = time.monotonic() - began
            if view["notes"] != notes or took > 0.3:
                fail("an append through a link showed %d notes after %.2f s"
                     % (view["notes"], took))
    finally:
        server.terminate()
        server.wait()


def main():
    work = tempfile.mkdtemp(prefix="songview-http-")
    try:
        folder = os.path.join(work, "tune")
        os.mkdir(folder)
        subprocess.run([songentry], input=b"C 0.5 y D 0.5 n", cwd=folder,
                       stdout=subprocess.DEVNULL, check=True, timeout=10)
        server, port = start(folder)
        try:
            check_loopback_only(port)
            check_routes(port)
        finally:
            server.terminate()
            server.wait()
        if server.stderr.read():
            fail("songview printed an error while serving")
        check_growth(work)
        check_signals(folder)
        check_signal_during_a_render(work)
        check_port_in_use(folder)
        check_open(folder, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    sys.exit(1)
print("songview answered, refused, opened and ended as it should")
