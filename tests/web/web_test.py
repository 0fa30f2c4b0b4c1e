#!/usr/bin/env python3
"""The web page in headless Chromium against the Linux build: tavik.run and
the page's own controls (the file input, a drop, the switches, keys, Enter,
Save PNG) must give the exit status, the printed bytes, standard error and
the screen that tavik --monitor=none gives with the same file, arguments and
standard input; the page's own notes and state line say what it adds.

Needs TAVIK_BINARY, TAVIK_PAGE, TAVIK_MAKE_SAMPLE and TAVIK_CORPUS (set by
CTest); the browser is $TAVIK_CHROMIUM or chromium."""

import base64
import http.server
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser  # noqa: E402

TAVIK = os.environ.get("TAVIK_BINARY", "build/tavik")
PAGE = os.environ.get("TAVIK_PAGE", "build/tavik.html")
MAKE_SAMPLE = os.environ.get("TAVIK_MAKE_SAMPLE", "build/make_sample")
CORPUS = os.environ.get("TAVIK_CORPUS", "tests/corpus")

COLUMNS, LINES = 720, 348


def png_pixels(data):
    """The pixels of a 1-bit grey PNG (as the Linux build's --screenshot
    writes it): COLUMNS x LINES bytes, 1 lit."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (width, height, depth, colour, interlace) == (COLUMNS, LINES, 1, 0, 0), header
    raw = zlib.decompress(idat)
    row_bytes = COLUMNS // 8
    previous = bytearray(row_bytes)
    pixels = bytearray()
    for y in range(LINES):
        kind = raw[y * (row_bytes + 1)]
        row = bytearray(raw[y * (row_bytes + 1) + 1:(y + 1) * (row_bytes + 1)])
        for i in range(row_bytes):
            left = row[i - 1] if i else 0
            up = previous[i]
            corner = previous[i - 1] if i else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = row
        for x in range(COLUMNS):
            pixels.append(row[x >> 3] >> (7 - (x & 7)) & 1)
    return bytes(pixels)


def big_picture(width, height):
    """A GIF87a of width x height in 128 greys whose codes are all 8 bits
    wide and byte-aligned (a clear code before every 120 pixels), so that a
    large picture is written at once."""
    grey = b"".join(bytes((2 * i, 2 * i, 2 * i)) for i in range(128))
    pattern = bytes((i * 37 >> 3) & 127 for i in range(4096))
    pixels = b"".join((pattern * 4)[(y * 13) % 4096:][:width] for y in range(height))
    codes = b"".join(b"\x80" + pixels[i:i + 120] for i in range(0, len(pixels), 120)) + b"\x81"
    blocks = b"".join(bytes((len(codes[i:i + 255]),)) + codes[i:i + 255] for i in range(0, len(codes), 255))
    return (b"GIF87a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + grey +
            b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x07" + blocks + b"\x00;")


# The Linux build's words that the page says in its own, where a command
# line makes no sense.
PAGE_WORDS = [(b"; --gif89a reads it, ", b"; ticking GIF89a reads it, ")]


def host_notes(errors):
    """Of the Linux build's standard error, what the page says too: all but
    why no screenshot was written, in the page's words."""
    text = b"".join(line for line in errors.splitlines(keepends=True)
                    if not line.startswith(b"tavik: no screenshot written to "))
    for linux, page in PAGE_WORDS:
        text = text.replace(linux, page)
    return text


def box_filter(screen, width, height):
    """A card's screen (COLUMNS x LINES bytes, 1 lit) scaled to width x
    height by a box filter: each pixel (0 to 255) the average of the card
    pixels it covers, each by the share of it that it covers."""
    def shares(n, m):
        step = n / m
        out = []
        for i in range(m):
            start, end = i * step, min(n, (i + 1) * step)
            out.append([(k, (min(end, k + 1) - max(start, k)) / step) for k in range(int(start), math.ceil(end))])
        return out

    across, down = shares(COLUMNS, width), shares(LINES, height)
    lines = [[sum(share * screen[y * COLUMNS + k] for k, share in across[x]) for x in range(width)]
             for y in range(LINES)]
    return [round(255 * sum(share * lines[k][x] for k, share in down[y])) for y in range(height) for x in range(width)]


class Run:
    """The outcome of one run."""

    def __init__(self, status, output, errors, screen):
        self.status, self.output, self.errors, self.screen = status, output, errors, screen

    def __repr__(self):
        lit = None if self.screen is None else sum(self.screen)
        return f"Run(status={self.status}, output={self.output[-80:]!r}, errors={self.errors!r}, lit={lit})"


def run_linux(folder, args, stdin=b""):
    """The Linux build's run, its standard input a file holding stdin (all
    of it waiting from the start, as the page's input is)."""
    shot = os.path.join(tempfile.gettempdir(), f"tavik-web-test-{os.getpid()}.png")
    if os.path.exists(shot):
        os.unlink(shot)
    with tempfile.TemporaryFile() as keys:
        keys.write(stdin)
        keys.seek(0)
        p = subprocess.run([os.path.abspath(TAVIK), "--monitor=none", f"--screenshot={shot}", *args],
                           cwd=folder, stdin=keys, capture_output=True, timeout=120)
    screen = None
    if os.path.exists(shot):
        with open(shot, "rb") as f:
            screen = png_pixels(f.read())
        os.unlink(shot)
    return Run(p.returncode, p.stdout, p.stderr, screen)


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tavik-web-")
        subprocess.run([MAKE_SAMPLE, os.path.join(cls.folder, "sample.gif")], check=True)
        with open(os.path.join(cls.folder, "sample.gif"), "rb") as f:
            sample = f.read()
        with open(os.path.join(CORPUS, "gd87a.gif"), "rb") as f:
            tiny = f.read()
        made = {
            "big.gif": big_picture(2000, 2000),
            # Names the command line would misread or the shell would split.
            "-x.gif": sample,
            "it's a sample.GIF": sample,
            # A header cut short; no image, only the terminator; a GIF89a
            # with a plain text block and one of a label GIF89a does not
            # define, before its image.
            "short.gif": tiny[:10],
            "no image.gif": tiny[:19] + b";",
            "labels.gif": b"GIF89a" + tiny[6:19] + b"\x21\x42\x01X\x00" + b"\x21\x01\x00" + tiny[19:],
            # Files that are no GIF: the start of a PNG, and nothing.
            "photo.png": b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR",
            "empty.gif": b"",
        }
        for name, data in made.items():
            with open(os.path.join(cls.folder, name), "wb") as f:
                f.write(data)
        cls.made = {"sample.gif", *made}
        # A name longer than any line the viewer prints otherwise.
        cls.long_name = os.path.join(*(["d" * 200] * 3), "sample.gif")
        os.makedirs(os.path.join(cls.folder, os.path.dirname(cls.long_name)))
        shutil.copy(os.path.join(cls.folder, "sample.gif"), os.path.join(cls.folder, cls.long_name))
        # What a run prints after the wait at the terminator.
        cls.notice = run_linux(cls.folder, ["sample.gif"]).output.decode()
        cls.browser = Browser()
        cls.page = cls.open_page()

    @classmethod
    def open_page(cls, width=1280, height=800, scale=1, scheme="dark", before=None):
        """A new tab with the page, in a window of width x height CSS pixels
        of scale device pixels each (1280 x 800: the card's pixels shown
        sharp, one canvas pixel each), the visitor preferring the colour
        scheme given; before: a script run before the page's own."""
        page = cls.browser.open("about:blank")
        page.send("Emulation.setFocusEmulationEnabled", {"enabled": True})  # as if its window had the focus
        page.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                          "deviceScaleFactor": scale, "mobile": width < 600})
        page.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        if before is not None:
            page.send("Page.addScriptToEvaluateOnNewDocument", {"source": before})
        page.navigate("file://" + os.path.abspath(PAGE))
        return page

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def picture(self, name):
        """The folder and name of a picture: the sample and the pictures of
        setUpClass are made here, the rest come from the corpus."""
        if name in self.made:
            return self.folder, name
        if name == "long name":
            return self.folder, self.long_name
        path = os.path.join(CORPUS, name)
        return os.path.dirname(path), os.path.basename(path)

    def run_web(self, name, data, args, stdin=b""):
        script = """(async () => {
          const bytes = s => Uint8Array.from(atob(s), c => c.charCodeAt(0));
          const text = b => btoa(Array.from(b, c => String.fromCharCode(c)).join(""));
          const r = await tavik.run({name: %s, bytes: bytes("%s"), args: %s, input: bytes("%s")});
          return {status: r.status, output: text(r.output), errors: text(r.errors),
                  screen: r.screen === null ? null : text(r.screen), ended: r.ended};
        })()""" % (json.dumps(name), base64.b64encode(data).decode(), json.dumps(args),
                   base64.b64encode(stdin).decode())
        r = self.page.evaluate(script, timeout=120)
        screen = None if r["screen"] is None else base64.b64decode(r["screen"])
        run = Run(r["status"], base64.b64decode(r["output"]), base64.b64decode(r["errors"]), screen)
        run.ended = r["ended"]
        return run

    def assertSameRun(self, web, linux):
        self.assertEqual(web.status, linux.status, linux.errors)
        self.assertEqual(web.output, linux.output)
        self.assertEqual(web.errors, host_notes(linux.errors))
        self.assertEqual(web.screen is None, linux.screen is None)
        if web.screen is not None:
            self.assertSameScreen(web.screen, linux.screen)

    def assertSameScreen(self, web, linux):
        differ = [i for i, (a, b) in enumerate(zip(web, linux)) if a != b]
        lines = sorted({i // COLUMNS for i in differ})
        self.assertEqual(len(differ), 0, f"{len(differ)} pixels differ, on lines {lines[:8]}...; "
                         f"lit: {sum(web)} here, {sum(linux)} on Linux")

    # label, picture, arguments (None stands for the picture's name), standard
    # input (where it is empty the wait at the terminator ends at once; a byte
    # in it ends the drawing at the first row end)
    RUN_CASES = [
        ("sample", "sample.gif", ["sample.gif"], b""),
        ("interlaced photo", "earthris.gif", ["earthris.gif"], b""),
        ("photo larger than the page", "87a/harvest.gif", ["harvest.gif"], b""),
        ("local maps, several images", "87a/welcome2.gif", ["welcome2.gif"], b""),
        ("odd width", "colors.gif", ["colors.gif"], b""),
        ("scaled", "sample.gif", ["-x:2.25", "-y:-0.5e0", "sample.gif"], b""),
        ("scaled down", "87a/harvest.gif", ["-x:0.5", "-y=0.3", "harvest.gif"], b""),
        ("print mode with the listing", "porsche.gif", ["-p", "-c", "porsche.gif"], b""),
        ("print mode, local maps", "87a/welcome2.gif", ["-c", "-p", "welcome2.gif"], b""),
        ("print mode, a long name", "long name", ["-p", None], b""),
        ("a key ends the drawing", "87a/harvest.gif", ["harvest.gif"], b"k"),
        ("bad code", "gdbadlzw.gif", ["gdbadlzw.gif"], b""),
        ("GIF89a refused", "fire.gif", ["fire.gif"], b""),
        ("extension in a GIF87a file", "hopcmt.gif", ["-p", "hopcmt.gif"], b""),
        ("no terminator", "gdnotrl.gif", ["gdnotrl.gif"], b""),
        ("no such file", "porsche.gif", ["Porsche.gif"], b""),
        ("name at the prompt", "porsche.gif", [], b"porsche.gif\n\n"),
        ("--fit", "87a/harvest.gif", ["--fit", "harvest.gif"], b""),
        ("--fit, -x typed wins", "porsche.gif", ["-x:1", "porsche.gif", "--fit"], b""),
        ("--fit, no such file", "porsche.gif", ["--fit", "other.gif"], b""),
        ("--fit, a header too short to fit", "short.gif", ["--fit", "-p", "short.gif"], b""),
        ("--gif89a", "fire.gif", ["--gif89a", "fire.gif"], b""),
        ("--gif89a, print mode", "welcome2.gif", ["--gif89a", "-p", "welcome2.gif"], b""),
        ("--gif89a, extension with no sub-blocks", "hopcmt.gif", ["--gif89a", "hopcmt.gif"], b""),
        ("--gif89a and --fit", "gifgrid.gif", ["--fit", "gifgrid.gif", "--gif89a"], b""),
    ]

    def test_run_gives_what_the_linux_build_gives(self):
        for label, picture, args, stdin in self.RUN_CASES:
            with self.subTest(label):
                folder, name = self.picture(picture)
                args = [name if a is None else a for a in args]
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                self.assertSameRun(self.run_web(name, data, args, stdin), run_linux(folder, args, stdin))

    def test_host_option_the_page_does_not_know(self):
        folder, name = self.picture("sample.gif")
        with open(os.path.join(folder, name), "rb") as f:
            r = self.run_web(name, f.read(), ["--monitor=none", name])
        self.assertEqual((r.status, r.output, r.screen, r.ended), (2, b"", None, "host option"))
        self.assertEqual(r.errors, b"tavik: unknown option --monitor=none\n")

    def test_run_takes_bytes_in_any_form(self):
        # the request (name: the picture's name, u: its bytes as a
        # Uint8Array), the picture, standard input on Linux
        cases = [
            ("an ArrayBuffer", "{name, args: [name], bytes: u.slice().buffer}", "sample.gif", b""),
            ("a DataView at an offset", "{name, args: [name], bytes: (p => (p.set(u, 7), "
             "new DataView(p.buffer, 7, u.length)))(new Uint8Array(u.length + 9))}", "sample.gif", b""),
            ("standard input as text", "{name, args: [name], bytes: u, input: 'k'}", "87a/harvest.gif", b"k"),
            ("no arguments: the name alone", "{name, bytes: u}", "sample.gif", b""),
        ]
        for label, request, picture, stdin in cases:
            with self.subTest(label):
                folder, name = self.picture(picture)
                with open(os.path.join(folder, name), "rb") as f:
                    data = base64.b64encode(f.read()).decode()
                r = self.page.evaluate("""(async () => {
                  const u = Uint8Array.from(atob("%s"), c => c.charCodeAt(0));
                  const text = b => btoa(Array.from(b, c => String.fromCharCode(c)).join(""));
                  const name = %s;
                  const r = await tavik.run(%s);
                  return {status: r.status, output: text(r.output), errors: text(r.errors), screen: text(r.screen)};
                })()""" % (data, json.dumps(name), request))
                web = Run(r["status"], base64.b64decode(r["output"]), base64.b64decode(r["errors"]),
                          base64.b64decode(r["screen"]))
                self.assertSameRun(web, run_linux(folder, [name], stdin))

    def test_run_refuses_what_no_command_line_holds(self):
        # the request, the error tavik.run rejects it with
        cases = [
            ("{name: 'a.gif', args: ['-p', 'a\\0.gif']}",
             "RangeError: tavik.run: an argument holds a zero character, which no command line can"),
            ("{name: 'a.gif', args: ['x'.repeat(40000)]}", "RangeError: tavik.run: the arguments are too long"),
            ("{name: 'a.gif', args: Array(1200).fill('-p')}", "RangeError: tavik.run: the arguments are too long"),
            ("{name: 'a.gif', bytes: [71, 73, 70]}", "TypeError: tavik.run: bytes must be a Uint8Array"),
            ("{name: 'a.gif', input: 7}", "TypeError: tavik.run: input must be a Uint8Array"),
        ]
        for request, error in cases:
            with self.subTest(request):
                got = self.page.evaluate("tavik.run(%s).then(() => 'no error', e => String(e))" % request)
                self.assertEqual(got, error)

    def test_page_without_promise_integration(self):
        page = self.open_page(before="delete WebAssembly.Suspending;")
        got = page.evaluate("""tavik.run({name: "a.gif"}).then(() => "no error", e => String(e)).then(error => ({
          error, state: document.getElementById("state").textContent}))""")
        self.assertEqual(got["state"], "This browser cannot run the viewer: it has no JavaScript Promise "
                         "Integration (WebAssembly.Suspending). Chromium and Firefox have it.")
        self.assertEqual(got["error"], "Error: tavik: this browser has no JavaScript Promise Integration "
                         "(WebAssembly.Suspending)")

    def test_saved_png_is_the_screen(self):
        folder, name = self.picture("87a/harvest.gif")
        linux = run_linux(folder, ["-x:0.7", name])
        with open(os.path.join(folder, name), "rb") as f:
            data = base64.b64encode(f.read()).decode()
        png = self.page.evaluate("""(async () => {
          const r = await tavik.run({name: "harvest.gif", bytes: Uint8Array.from(atob("%s"), c => c.charCodeAt(0)),
                                     args: ["-x:0.7", "harvest.gif"]});
          const png = new Uint8Array(await (await tavik.screenPng(r.screen)).arrayBuffer());
          return btoa(Array.from(png, c => String.fromCharCode(c)).join(""));
        })()""" % data)
        png = base64.b64decode(png)
        self.assertEqual(png_pixels(png), linux.screen)
        self.assertIn(b"pHYs\x00\x00\x00\x2d\x00\x00\x00\x1d\x00", png)  # 45 : 29, as 3 x 720 : 4 x 348

    # ---- the page's own controls ----

    def use_page(self, page):
        """page in place of the shared tab for the rest of the test."""
        shared = self.page
        self.page = page
        self.addCleanup(setattr, self, "page", shared)
        self.runs_before = 0

    def drop_in_page(self, picture, then=""):
        """The picture dropped on the page and, in the same step of the
        page's, the script then: what it does comes before the run reads
        the file."""
        folder, name = self.picture(picture)
        with open(os.path.join(folder, name), "rb") as f:
            data = base64.b64encode(f.read()).decode()
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run ?? 0)")
        self.page.evaluate("""(() => {
          const files = new DataTransfer();
          files.items.add(new File([Uint8Array.from(atob("%s"), c => c.charCodeAt(0))], %s));
          document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
          %s;
        })()""" % (data, json.dumps(name), then))
        return folder, name

    def slow_down(self, rate=10):
        """The page's processor slowed down rate times for the rest of the
        test, so that a picture is still being drawn when a key comes."""
        self.page.send("Emulation.setCPUThrottlingRate", {"rate": rate})
        self.addCleanup(self.page.send, "Emulation.setCPUThrottlingRate", {"rate": 1})

    def wait_for_state(self, prefix, timeout=60):
        """Waits until the state line of the run started last by choose
        begins with prefix; its text. The line is watched for changes, not
        polled: a timer may wait while the page draws."""
        return self.page.evaluate("""new Promise((resolve, reject) => {
          const state = document.getElementById("state");
          const look = () => {
            if (Number(state.dataset.run ?? 0) <= %d || !state.textContent.startsWith(%s))
              return false;
            observer.disconnect();
            clearTimeout(timer);
            resolve(state.textContent);
            return true;
          };
          const observer = new MutationObserver(look);
          const timer = setTimeout(() => {
            observer.disconnect();
            reject(new Error("state: " + state.textContent));
          }, %d);
          if (!look())
            observer.observe(state, {childList: true, characterData: true, subtree: true, attributes: true});
        })""" % (self.runs_before, json.dumps(prefix), timeout * 1000), timeout=timeout + 10)

    def set_controls(self, print_mode=False, listing=False, x="", y="", fit=False, gif89a=True):
        self.page.evaluate("""(() => {
          const set = (id, on) => { const e = document.getElementById(id); e.checked = on; };
          set("print", %s); set("listing", %s); set("fit", %s); set("gif89a", %s);
          document.getElementById("x").value = %s;
          document.getElementById("y").value = %s;
        })()""" % tuple(json.dumps(v) for v in (print_mode, listing, fit, gif89a, x, y)))

    def choose(self, picture, by="file input"):
        """The picture chosen in the file input, or dropped on the page."""
        folder, name = self.picture(picture)
        path = os.path.join(os.path.abspath(folder), name)
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run ?? 0)")
        if by == "drop":
            self.page.drop([path])
            return folder, name
        # Emptied first: choosing the file chosen before is a change too.
        element = self.page.send("Runtime.evaluate", {"expression": "(f => (f.value = '', f))(document.getElementById('file'))"})
        self.page.send("DOM.setFileInputFiles", {"files": [path], "objectId": element["result"]["objectId"]})
        return folder, name

    def page_result(self):
        """The printed text, the notes, the state line, the canvas as
        COLUMNS x LINES bytes, 1 lit, whether the screen is shown, its text
        alternative, the file input's value and the focused element's id."""
        r = self.page.evaluate("""(() => {
          const c = document.getElementById("screen");
          const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          let lit = "";
          for (let i = 0; i < d.length; i += 4) lit += d[i] ? "1" : "0";
          const text = id => document.getElementById(id).textContent;
          return {output: text("output"), notes: text("notes"), state: text("state"), screen: lit,
                  shown: getComputedStyle(document.getElementById("monitor")).display !== "none",
                  label: c.getAttribute("aria-label"), file: document.getElementById("file").value,
                  focus: document.activeElement.id};
        })()""")
        r["screen"] = bytes(int(c) for c in r["screen"])
        return r

    def control_run(self, picture, **controls):
        self.set_controls(**controls)
        return self.choose(picture)

    # How the page tells each ending, after "Exit status N: ".
    TERMINATOR = "the file's terminator, then Enter"
    ABORT = "an abort message"
    NO_TERMINATOR = "the file ended without a terminator"
    SKIPPED_NOTE = "; transparency and timing are not shown\n"

    def finish_run(self, enter):
        """Answers the wait at the end of a run (enter: "Enter key", "Enter
        button" or None where the run ends without one); the state line at
        the end. The text shown at the wait is kept in text_at_wait."""
        self.text_at_wait = None
        if enter is not None:
            self.wait_for_state("Press Enter")
            self.text_at_wait = self.page.evaluate("document.getElementById('output').textContent")
            if enter == "Enter key":
                self.page.key("Enter")
            else:
                self.page.evaluate("document.getElementById('enter').click()")
        return self.wait_for_state("Exit status")

    def assertPageRun(self, state, got, linux, ending, notes=""):
        """The page's outcome against the Linux run's: the state line's
        status and ending, the printed text, the notes (the Linux build's,
        then the page's own) and the canvas (hidden in print mode)."""
        self.assertEqual(state.split(" (")[0], f"Exit status {linux.status}: {ending}")
        self.assertEqual(got["output"], linux.output.decode("utf-8", "replace"))
        self.assertEqual(got["notes"], host_notes(linux.errors).decode() + notes)
        if got["shown"]:
            expected = linux.screen if linux.screen is not None else bytes(COLUMNS * LINES)
            self.assertSameScreen(got["screen"], expected)
        else:
            self.assertIsNone(linux.screen)

    def test_page_controls_give_what_the_linux_build_gives(self):
        # picture, controls, the Linux arguments, how the wait at the end is
        # answered, the ending the state line gives, the page's own notes
        cases = [
            ("sample.gif", {}, ["--gif89a"], "Enter key", self.TERMINATOR, ""),
            ("87a/harvest.gif", {"x": "0.5", "y": ":0.3"}, ["-x:0.5", "-y::0.3", "--gif89a"], "Enter button",
             self.TERMINATOR, ""),
            ("porsche.gif", {"print_mode": True, "listing": True}, ["-p", "-c", "--gif89a"], "Enter key",
             self.TERMINATOR, ""),
            ("87a/harvest.gif", {"fit": True}, ["--fit", "--gif89a"], "Enter key", self.TERMINATOR, ""),
            ("fire.gif", {}, ["--gif89a"], "Enter button", self.TERMINATOR,
             "GIF89a: skipped 36 extension blocks: 33 graphic control (F9h), 2 comment (FEh), "
             "1 application (FFh)" + self.SKIPPED_NOTE),
            ("gifgrid.gif", {"print_mode": True}, ["-p", "--gif89a"], "Enter key", self.TERMINATOR,
             "GIF89a: skipped 1 extension block: 1 graphic control (F9h)" + self.SKIPPED_NOTE),
            ("labels.gif", {}, ["--gif89a"], "Enter key", self.TERMINATOR,
             "GIF89a: skipped 2 extension blocks: 1 plain text (01h), 1 unknown (42h)" + self.SKIPPED_NOTE),
            # The hint is for a GIF89a file that the unticked box refused,
            # not for another abort.
            ("fire.gif", {"gif89a": False}, [], None, self.ABORT, ""),
            ("fire.gif", {"gif89a": False, "print_mode": True}, ["-p"], None, self.ABORT, ""),
            ("gdbadlzw.gif", {}, ["--gif89a"], None, self.ABORT,
             "GIF89a: skipped 1 extension block: 1 graphic control (F9h)" + self.SKIPPED_NOTE),
            ("87a/gdbadlzw.gif", {"gif89a": False}, [], None, self.ABORT, ""),
            ("87a/gdnotrl.gif", {}, ["--gif89a"], None, self.NO_TERMINATOR, ""),
            # What a file that is no GIF87a looks like, with the command that
            # converts it.
            ("photo.png", {}, ["--gif89a"], None, self.ABORT, ""),
            ("empty.gif", {"print_mode": True}, ["-p", "--gif89a"], None, self.ABORT, ""),
        ]
        for picture, controls, args, enter, ending, notes in cases:
            with self.subTest(picture=picture, controls=controls):
                folder, name = self.control_run(picture, **controls)
                state = self.finish_run(enter)
                got = self.page_result()
                self.assertPageRun(state, got, run_linux(folder, args + [name]), ending, notes)
                self.assertEqual(got["shown"], not controls.get("print_mode", False))
                if enter is not None:
                    # All but the notice that follows the wait is shown at it.
                    self.assertEqual(self.text_at_wait + self.notice, got["output"])

    def save_png(self, press=None):
        """Save PNG clicked (or pressed as press does it): the name the
        download was given and its bytes."""
        downloads = tempfile.mkdtemp(prefix="tavik-web-downloads-")
        try:
            self.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                              "eventsEnabled": True})
            if press is None:
                self.page.evaluate("document.getElementById('save').click()")
            else:
                press()
            begun = self.browser.wait_event("Browser.downloadWillBegin")["params"]
            while True:
                progress = self.browser.wait_event("Browser.downloadProgress")["params"]
                if progress["guid"] == begun["guid"] and progress["state"] != "inProgress":
                    break
            self.assertEqual(progress["state"], "completed")
            name = begun["suggestedFilename"]
            with open(os.path.join(downloads, name), "rb") as f:
                return name, f.read()
        finally:
            self.browser.send("Browser.setDownloadBehavior", {"behavior": "default"})
            shutil.rmtree(downloads, ignore_errors=True)

    def test_picture_names(self):
        # the picture, how it is chosen, the name the viewer is given (one
        # that begins with a minus sign would be read as a switch), the
        # command line the page shows, the name Save PNG gives the screenshot
        cases = [
            ("-x.gif", "file input", "./-x.gif", "tavik --gif89a ./-x.gif", "-x.png"),
            ("it's a sample.GIF", "drop", "it's a sample.GIF", "tavik --gif89a 'it'\\''s a sample.GIF'",
             "it's a sample.png"),
        ]
        self.set_controls()
        for picture, by, viewer_name, command, png_name in cases:
            with self.subTest(picture=picture, by=by):
                folder, _ = self.choose(picture, by)
                state = self.finish_run("Enter key")
                linux = run_linux(folder, ["--gif89a", viewer_name])
                got = self.page_result()
                self.assertPageRun(state, got, linux, self.TERMINATOR)
                self.assertEqual(self.page.evaluate("document.getElementById('command').textContent"), command)
                if by == "drop":
                    self.assertEqual(got["file"], "", "the file input still names the file chosen before")
                name, png = self.save_png()
                self.assertEqual(name, png_name)
                self.assertEqual(png_pixels(png), linux.screen)

    def test_key_typed_ahead_is_taken_at_the_terminator(self):
        # A picture with no image has no row end before its terminator,
        # where a key typed while the file is read is taken in place of
        # Enter. The file is dropped and the key pressed in one step of the
        # page's, so that the key comes before the terminator.
        self.set_controls()
        folder, name = self.drop_in_page("no image.gif", self.KEY_ON_THE_FOCUS)
        self.assertPageRun(self.finish_run(None), self.page_result(), run_linux(folder, ["--gif89a", name], b"k"),
                           self.TERMINATOR)

    def test_controls_that_start_the_run_again(self):
        def click(id):
            return lambda: self.page.evaluate(f"document.getElementById('{id}').click()")

        def enter_in_factor_box():
            self.page.evaluate("(x => { x.value = '0.5'; x.focus(); })(document.getElementById('x'))")
            self.page.key("Enter")
            self.page.evaluate("document.activeElement.blur()")

        # the first picture, when the control is used (while the picture is
        # drawn, at the wait for Enter, after the run's end), the control,
        # the picture and the Linux arguments of the run that follows
        cases = [
            ("sample.gif", "at the wait", click("print"), "sample.gif", ["-p", "--gif89a"]),
            ("fire.gif", "at the wait", click("gif89a"), "fire.gif", []),
            ("sample.gif", "after the end", click("view"), "sample.gif", ["--gif89a"]),
            ("sample.gif", "after the end", enter_in_factor_box, "sample.gif", ["-x:0.5", "--gif89a"]),
            ("big.gif", "while drawing", lambda: self.choose("porsche.gif"), "porsche.gif",
             ["-x:0.36", "-y:0.174", "--gif89a"]),
        ]
        for first, when, control, picture, args in cases:
            with self.subTest(first=first, when=when, args=args):
                if when == "while drawing":
                    # big.gif scaled so that every row reaches the page, and
                    # the page slowed down: the run left behind would have
                    # drawing left to do once the new run waits.
                    self.page.send("Emulation.setCPUThrottlingRate", {"rate": 10})
                    self.addCleanup(self.page.send, "Emulation.setCPUThrottlingRate", {"rate": 1})
                    self.control_run(first, x="0.36", y="0.174")
                    self.wait_for_state("Drawing")
                else:
                    self.control_run(first)
                if when == "at the wait":
                    self.wait_for_state("Press Enter")
                elif when == "after the end":
                    self.finish_run("Enter key")
                self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run)")
                control()
                folder, name = self.picture(picture)
                linux = run_linux(folder, args + [name])
                ending = self.TERMINATOR if linux.status == 0 else self.ABORT
                if when == "while drawing":
                    # The run left behind paints nothing more: the screen at
                    # the new run's wait stays its picture.
                    self.wait_for_state("Press Enter")
                    time.sleep(0.5)
                    self.assertSameScreen(self.page_result()["screen"], linux.screen)
                self.assertPageRun(self.finish_run("Enter key" if linux.status == 0 else None), self.page_result(),
                                   linux, ending)

    # A key pressed where the focus is, by the page's own script.
    KEY_ON_THE_FOCUS = 'document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {key: "k", bubbles: true}))'
    STOP = 'document.getElementById("stop").click()'
    KEY_OR_STOP = "a key or Stop ended the drawing"
    SCALED = ["-x:0.36", "-y:0.174"]  # every row of big.gif on the page

    def test_keys_and_stop_that_end_the_drawing(self):
        # A key pressed on the screen (which has the focus once a picture is
        # chosen) or Stop, as soon as the file is dropped: it waits while
        # the page reads the file and ends the drawing at the first row end,
        # as a byte waiting on standard input does.
        whole = run_linux(self.folder, self.SCALED + ["big.gif"])
        for label, action in [("a letter pressed on the screen", self.KEY_ON_THE_FOCUS), ("Stop", self.STOP)]:
            with self.subTest(label):
                self.set_controls(x=self.SCALED[0][3:], y=self.SCALED[1][3:])
                folder, name = self.drop_in_page("big.gif", action)
                state = self.finish_run(None)
                linux = run_linux(folder, self.SCALED + [name], b"k")
                got = self.page_result()
                self.assertPageRun(state, got, linux, self.KEY_OR_STOP)
                self.assertLess(sum(linux.screen), sum(whole.screen))
                self.assertEqual(got["label"], "The Hercules screen: big.gif, 2000 x 2000 pixels, x factor 0.36, "
                                 "y factor 0.174: a key or Stop ended the drawing at the end of a row.")

    def test_keys_while_drawing(self):
        # Keys pressed as a keyboard sends them while big.gif is drawn, the
        # page slowed down so that they come while it is. Only a key pressed
        # on the screen, or Stop, ends the drawing; any other key does what
        # it does where the focus is, and Tab moves the focus.
        # what is pressed, the key and its modifiers (2: Control), where the
        # focus is (None: on the screen, where a run puts it), whether it
        # ends the drawing, where the focus is after it
        cases = [
            ("Shift alone", "Shift", 0, None, False, "screen"),
            ("Control and a letter", "k", 2, None, False, "screen"),
            ("Tab", "Tab", 0, None, False, "output"),
            ("Shift and Tab", "Tab", 8, None, False, "stop"),
            # (a key that leaves the box's text as it is: the run may take
            # the factor after the key)
            ("a key in a factor box", "ArrowLeft", 0, "x", False, "x"),
            ("a letter with the focus on View", "k", 0, "view", False, "view"),
            # Stop pressed with the keyboard: the focus, no longer on a
            # control that can be used, goes to the screen.
            ("Space with the focus on Stop", " ", 0, "stop", True, "screen"),
        ]
        whole = run_linux(self.folder, self.SCALED + ["big.gif"])
        self.slow_down()
        for label, key, modifiers, focus, ends, focus_after in cases:
            with self.subTest(label):
                folder, name = self.control_run("big.gif", x=self.SCALED[0][3:], y=self.SCALED[1][3:])
                self.assertEqual(self.page.evaluate("document.activeElement.id"), "screen")
                if focus is not None:
                    self.page.evaluate(f"document.getElementById('{focus}').focus()")
                letter = len(key) == 1
                self.page.key(key, code="Key" + key.upper() if key.isalpha() and letter else
                              "Space" if key == " " else key, text=key if letter else None, modifiers=modifiers)
                self.assertEqual(self.page.evaluate("document.activeElement.id"), focus_after)
                if ends:
                    state = self.finish_run(None)
                    got = self.page_result()
                    self.assertEqual(state.split(" (")[0], "Exit status 0: " + self.KEY_OR_STOP)
                    self.assertLess(sum(got["screen"]), sum(whole.screen))
                    self.assertFalse(any(a and not b for a, b in zip(got["screen"], whole.screen)),
                                     "lit where the whole picture is dark")
                else:
                    self.page.evaluate("document.activeElement.blur()")
                    self.assertPageRun(self.finish_run("Enter key"), self.page_result(), whole, self.TERMINATOR)

    def test_enter_at_the_wait_wherever_the_focus_is(self):
        # where the focus is at the wait, what is typed there before Enter
        cases = [("screen", ""), ("x", "2"), ("view", ""), ("file", ""), ("enter", ""), ("gif89a", "")]
        for focus, typed in cases:
            with self.subTest(focus=focus):
                folder, name = self.control_run("sample.gif")
                self.wait_for_state("Press Enter")
                waiting = self.page.evaluate("document.getElementById('state').dataset.run")
                self.page.evaluate(f"document.getElementById('{focus}').focus()")
                for c in typed:
                    self.page.key(c, code="Digit" + c, text=c)
                self.page.key("Enter")
                state = self.wait_for_state("Exit status")
                self.assertPageRun(state, self.page_result(), run_linux(folder, ["--gif89a", name]), self.TERMINATOR)
                self.assertEqual(self.page.evaluate("document.getElementById('state').dataset.run"), waiting,
                                 "Enter started another run")

    def click_sample(self, label):
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run ?? 0)")
        self.page.evaluate("[...document.querySelectorAll('#samples button')].find(b => b.textContent === %s).click()"
                           % json.dumps(label))

    def test_samples_drawn_with_one_click(self):
        # the sample's button, its picture
        cases = [("Mandelbrot set", "sample.gif"), ("Solid", "solid2.gif"), ("Porsche", "porsche.gif")]
        self.control_run("87a/harvest.gif")
        self.finish_run("Enter key")
        for label, picture in cases:
            with self.subTest(label):
                self.click_sample(label)
                state = self.finish_run("Enter key")
                got = self.page_result()
                folder, name = self.picture(picture)
                self.assertPageRun(state, got, run_linux(folder, ["--gif89a", name]), self.TERMINATOR)
                self.assertEqual(self.page.evaluate("document.getElementById('command').textContent"),
                                 "tavik --gif89a " + name)
                self.assertEqual(got["file"], "", "the file input still names the file chosen before")

    def test_note_for_a_file_the_page_cannot_read(self):
        # A file chosen, then moved or deleted before the page reads it: as
        # a file that cannot be opened.
        self.set_controls()
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run ?? 0)")
        element = self.page.send("Runtime.evaluate", {"expression": "document.getElementById('file')"})
        self.page.send("DOM.setFileInputFiles", {"files": [os.path.join(self.folder, "gone.gif")],
                                                 "objectId": element["result"]["objectId"]})
        state = self.finish_run(None)
        linux = run_linux(self.folder, ["--gif89a", "gone.gif"])
        got = self.page_result()
        self.assertEqual(state.split(" (")[0], f"Exit status {linux.status}: {self.ABORT}")
        self.assertEqual(got["output"], linux.output.decode())
        self.assertEqual(got["notes"], "tavik: gone.gif: the page could not read it: it was moved, deleted or "
                         "changed after it was chosen\n")

    def test_screen_text_and_announcements(self):
        self.assertEqual(self.page.evaluate("document.getElementById('state').getAttribute('role')"), "status")
        self.assertEqual(self.page.evaluate("document.getElementById('screen').getAttribute('role')"), "img")
        drawing = "Drawing %s... (a key pressed on the screen, or Stop, ends it)"
        wait = "Press Enter (or the Enter button) to end the run."
        # the picture, the controls, how the wait is answered, the texts the
        # state line announces (the last without its time), the screen's
        # text alternative at the end
        cases = [
            ("sample.gif", {}, "Enter key",
             ["Reading sample.gif...", drawing % "sample.gif", wait, "Ending...", "Exit status 0: " + self.TERMINATOR],
             "sample.gif, 720 x 348 pixels, x factor 1 (not scaled), y factor 1 (not scaled): drawn whole; "
             "the run ended at the file's terminator."),
            ("87a/harvest.gif", {"x": "0.5", "y": "0.25"}, "Enter button",
             ["Reading harvest.gif...", drawing % "harvest.gif", wait, "Ending...", "Exit status 0: " + self.TERMINATOR],
             "harvest.gif, 1165 x 859 pixels, x factor 0.5, y factor 0.25: drawn whole; "
             "the run ended at the file's terminator."),
            ("87a/harvest.gif", {"fit": True, "y": "0.3"}, "Enter key",
             ["Reading harvest.gif...", drawing % "harvest.gif", wait, "Ending...", "Exit status 0: " + self.TERMINATOR],
             "harvest.gif, 1165 x 859 pixels, x factor 0.627, y factor 0.3: drawn whole; "
             "the run ended at the file's terminator."),
            ("87a/gdbadlzw.gif", {}, None,
             ["Reading gdbadlzw.gif...", drawing % "gdbadlzw.gif", "Exit status 1: " + self.ABORT],
             "gdbadlzw.gif, 4 x 4 pixels, x factor 1 (not scaled), y factor 1 (not scaled): the run ended with "
             "TAVIK ABORT - bad code scanned, file may be corrupted."),
            ("87a/gdnotrl.gif", {}, None,
             ["Reading gdnotrl.gif...", drawing % "gdnotrl.gif", "Exit status 0: " + self.NO_TERMINATOR],
             "gdnotrl.gif, 4 x 4 pixels, x factor 1 (not scaled), y factor 1 (not scaled): the file ended "
             "without a terminator."),
            ("photo.png", {}, None,
             ["Reading photo.png...", drawing % "photo.png", "Exit status 1: " + self.ABORT],
             "photo.png, no GIF picture: nothing drawn."),
            ("porsche.gif", {"print_mode": True}, "Enter key",
             ["Reading porsche.gif...", "Printing the parameters of porsche.gif...", wait, "Ending...",
              "Exit status 0: " + self.TERMINATOR],
             "not used in print mode"),
        ]
        for picture, controls, enter, announced, label in cases:
            with self.subTest(picture=picture, controls=controls):
                self.page.evaluate("""(() => {
                  const state = document.getElementById("state");
                  window.announced = [];
                  window.listener?.disconnect();
                  window.listener = new MutationObserver(() => window.announced.push(state.textContent));
                  window.listener.observe(state, {childList: true, characterData: true, subtree: true});
                })()""")
                self.control_run(picture, **controls)
                self.finish_run(enter)
                got = self.page_result()
                texts = self.page.evaluate("window.announced")
                texts[-1] = texts[-1].split(" (")[0] if texts[-1].startswith("Exit status") else texts[-1]
                self.assertEqual(texts, announced)
                self.assertEqual(got["label"], "The Hercules screen: " + label)

    def test_screen_sharp_at_any_size(self):
        linux = run_linux(self.folder, ["--gif89a", "sample.gif"])
        # the window's width and height in CSS pixels, device pixels to a
        # CSS pixel, whether each card pixel gets a screen pixel or more
        cases = [(1280, 800, 1, True), (800, 600, 2, True), (375, 740, 1, False), (375, 740, 2, False),
                 (800, 600, 1, False)]
        for width, height, scale, sharp in cases:
            with self.subTest(width=width, height=height, scale=scale):
                self.use_page(self.open_page(width, height, scale))
                self.click_sample("Mandelbrot set")
                self.wait_for_state("Press Enter")
                r = self.page.evaluate("""(() => {
                  const c = document.getElementById("screen");
                  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
                  const grey = new Uint8Array(c.width * c.height);
                  for (let i = 0; i < grey.length; ++i) grey[i] = d[4 * i];
                  const box = c.getBoundingClientRect();
                  return {width: c.width, height: c.height, rendering: getComputedStyle(c).imageRendering,
                          box: [(box.width - 2) * devicePixelRatio, (box.height - 2) * devicePixelRatio],
                          grey: btoa(Array.from(grey, v => String.fromCharCode(v)).join(""))};
                })()""")
                grey = base64.b64decode(r["grey"])
                if sharp:
                    self.assertEqual((r["width"], r["height"], r["rendering"]), (COLUMNS, LINES, "pixelated"))
                    self.assertGreaterEqual(r["box"][0], COLUMNS)
                    self.assertSameScreen(bytes(v // 255 for v in grey), linux.screen)
                    continue
                # Smooth: the canvas has the screen's own pixels, each the
                # average of the card pixels it covers, so that every patch
                # of the picture is as bright as the card's (a pixelated
                # downscale picks single pixels and shows bands).
                self.assertEqual(r["rendering"], "auto")
                self.assertLess(r["box"][0], COLUMNS)
                self.assertAlmostEqual(r["width"], r["box"][0], delta=1.5)
                self.assertAlmostEqual(r["height"], r["box"][1], delta=1.5)
                expected = box_filter(linux.screen, r["width"], r["height"])
                differ = sum(abs(a - b) > 1 for a, b in zip(grey, expected))
                self.assertEqual(differ, 0, f"{differ} screen pixels are not the average of the card's they cover")

    def test_contrast(self):
        # Text 4.5:1 against what lies behind it, the borders of the
        # controls and the focus ring 3:1, in both colour schemes.
        measure = """(() => {
          const rgb = text => text.match(/[\\d.]+/g).map(Number);
          const luminance = ([r, g, b]) => [r, g, b].map(c => (c /= 255) <= 0.03928 ? c / 12.92 :
            ((c + 0.055) / 1.055) ** 2.4).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
          const ratio = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
                                    return (x + 0.05) / (y + 0.05); };
          const behind = e => { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor);
                                  if (c.length < 4 || c[3] > 0) return c; } return [255, 255, 255]; };
          const found = [];
          const text = (what, e, colour) => found.push({what, ratio: ratio(rgb(colour ?? getComputedStyle(e).color),
                                                                           behind(e)), needed: 4.5});
          const border = (what, e) => found.push({what, ratio: ratio(rgb(getComputedStyle(e).borderTopColor),
                                                                     behind(e.parentElement)), needed: 3});
          for (const selector of ["h1", "p.about", "#controls label", "#samples-label", "button", "input[type=text]",
                                  "#command", "#state", "#notes", "#output", "footer summary"])
            for (const e of document.querySelectorAll(selector))
              text(selector + " " + (e.id || e.textContent.trim().slice(0, 20)), e);
          for (const e of document.querySelectorAll("input[type=text]")) {
            text("placeholder of #" + e.id, e, getComputedStyle(e, "::placeholder").color);
            border("border of #" + e.id, e);
          }
          for (const e of document.querySelectorAll("button"))
            border("border of " + e.textContent, e);
          const state = document.getElementById("state");
          state.className = "waiting";
          text("#state waiting", state);
          state.className = "";
          const ring = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
          const hex = [1, 3, 5].map(i => parseInt(ring.slice(i, i + 2), 16));
          found.push({what: "focus ring", ratio: ratio(hex, behind(document.body)), needed: 3});
          return found;
        })()"""
        for scheme in ("dark", "light"):
            page = self.open_page(scheme=scheme)
            for found in page.evaluate(measure):
                with self.subTest(scheme=scheme, what=found["what"]):
                    self.assertGreaterEqual(found["ratio"], found["needed"])

    def test_keyboard_alone(self):
        # From the page's start with nothing but the keyboard: Tab to a
        # sample, Enter draws it, Enter ends the wait, Shift and Tab back to
        # Save PNG, Enter saves it; the focus seen all the way.
        self.use_page(self.open_page())

        def tab_to(ok, modifiers=0):
            for _ in range(30):
                self.page.key("Tab", modifiers=modifiers)
                focused = self.page.evaluate("""(e => ({id: e.id, text: e.textContent,
                  ring: e.matches(":focus-visible") && getComputedStyle(e).outlineStyle !== "none"}))
                  (document.activeElement)""")
                self.assertTrue(focused["ring"], f"no focus ring on {focused}")
                if ok(focused):
                    return
            self.fail("never reached")

        tab_to(lambda e: e["text"] == "Mandelbrot set")
        self.page.key("Enter")
        self.wait_for_state("Press Enter")
        self.assertEqual(self.page.evaluate("document.activeElement.id"), "screen")
        self.page.key("Enter")
        self.wait_for_state("Exit status 0")
        tab_to(lambda e: e["id"] == "save", modifiers=8)  # back from the screen, Shift held
        name, png = self.save_png(lambda: self.page.key("Enter"))
        self.assertEqual(name, "sample.png")
        self.assertEqual(png_pixels(png), run_linux(self.folder, ["sample.gif"]).screen)

    def test_served_page_asks_for_nothing_else(self):
        # Served over HTTP, the page asks for nothing but itself, also to draw
        # a sample: its icon, scripts, module and samples are all in it.
        asked = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=os.path.dirname(os.path.abspath(PAGE)), **kwargs)

            def do_GET(self):
                asked.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        page = self.browser.open(f"http://127.0.0.1:{server.server_address[1]}/{os.path.basename(PAGE)}")
        self.use_page(page)
        self.click_sample("Porsche")
        self.finish_run("Enter key")
        page.navigate("about:blank")
        self.assertEqual(asked, ["/" + os.path.basename(PAGE)])


if __name__ == "__main__":
    unittest.main()
