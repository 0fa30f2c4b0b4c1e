#!/usr/bin/env python3
"""The web page in headless Chromium against the Linux build: tavik.run and
the page's own controls (the file input, a key, Enter) must give the exit
status, the printed bytes, standard error and the screen that
tavik --monitor=none gives with the same file, arguments and standard input.

Needs TAVIK_BINARY, TAVIK_PAGE, TAVIK_MAKE_SAMPLE and TAVIK_CORPUS (set by
CTest); the browser is $TAVIK_CHROMIUM or chromium."""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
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


def host_notes(errors):
    """Of the Linux build's standard error, what the page says too: the
    host options' own lines (the Linux build also says why a file could not
    be opened, what a file that is no GIF87a is, and why no screenshot was
    written)."""
    return b"".join(line for line in errors.splitlines(keepends=True)
                    if line.startswith((b"tavik: --fit", b"tavik: unknown option")))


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
        with open(os.path.join(cls.folder, "big.gif"), "wb") as f:
            f.write(big_picture(2000, 2000))
        # A name longer than any line the viewer prints otherwise.
        cls.long_name = os.path.join(*(["d" * 200] * 3), "sample.gif")
        os.makedirs(os.path.join(cls.folder, os.path.dirname(cls.long_name)))
        shutil.copy(os.path.join(cls.folder, "sample.gif"), os.path.join(cls.folder, cls.long_name))
        cls.browser = Browser()
        cls.page = cls.browser.open("file://" + os.path.abspath(PAGE))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def picture(self, name):
        """The folder and name of a picture: the sample and the big picture
        are made here, the rest come from the corpus."""
        if name in ("sample.gif", "big.gif"):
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
                  screen: r.screen === null ? null : text(r.screen)};
        })()""" % (json.dumps(name), base64.b64encode(data).decode(), json.dumps(args),
                   base64.b64encode(stdin).decode())
        r = self.page.evaluate(script, timeout=120)
        screen = None if r["screen"] is None else base64.b64decode(r["screen"])
        return Run(r["status"], base64.b64decode(r["output"]), base64.b64decode(r["errors"]), screen)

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
        ("no such file", "porsche.gif", ["other.gif"], b""),
        ("name at the prompt", "porsche.gif", [], b"porsche.gif\n\n"),
        ("--fit", "87a/harvest.gif", ["--fit", "harvest.gif"], b""),
        ("--fit, -x typed wins", "porsche.gif", ["-x:1", "porsche.gif", "--fit"], b""),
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
        self.assertEqual((r.status, r.output, r.screen), (2, b"", None))
        self.assertEqual(r.errors, b"tavik: unknown option --monitor=none\n")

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

    def wait_for_state(self, prefix, timeout=60):
        """Waits until the state line of the run started last by choose
        begins with prefix; its text."""
        return self.page.evaluate("""new Promise((resolve, reject) => {
          const until = performance.now() + %d;
          const look = () => {
            const state = document.getElementById("state");
            const text = state.textContent;
            if (Number(state.dataset.run ?? 0) > %d && text.startsWith(%s)) resolve(text);
            else if (performance.now() > until) reject(new Error("state: " + text));
            else setTimeout(look, 2);
          };
          look();
        })""" % (timeout * 1000, self.runs_before, json.dumps(prefix)), timeout=timeout + 10)

    def set_controls(self, print_mode=False, listing=False, x="", y="", fit=False, gif89a=True):
        self.page.evaluate("""(() => {
          const set = (id, on) => { const e = document.getElementById(id); e.checked = on; };
          set("print", %s); set("listing", %s); set("fit", %s); set("gif89a", %s);
          document.getElementById("x").value = %s;
          document.getElementById("y").value = %s;
        })()""" % tuple(json.dumps(v) for v in (print_mode, listing, fit, gif89a, x, y)))

    def choose(self, picture):
        folder, name = self.picture(picture)
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run ?? 0)")
        # Emptied first: choosing the file chosen before is a change too.
        element = self.page.send("Runtime.evaluate", {"expression": "(f => (f.value = '', f))(document.getElementById('file'))"})
        self.page.send("DOM.setFileInputFiles", {"files": [os.path.join(os.path.abspath(folder), name)],
                                                 "objectId": element["result"]["objectId"]})
        return folder, name

    def page_result(self):
        """The printed text, the notes, the state line and the canvas as
        COLUMNS x LINES bytes, 1 lit."""
        r = self.page.evaluate("""(() => {
          const c = document.getElementById("screen");
          const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          let lit = "";
          for (let i = 0; i < d.length; i += 4) lit += d[i] ? "1" : "0";
          const text = id => document.getElementById(id).textContent;
          return {output: text("output"), notes: text("notes"), state: text("state"), screen: lit};
        })()""")
        r["screen"] = bytes(int(c) for c in r["screen"])
        return r

    def control_run(self, picture, **controls):
        self.set_controls(**controls)
        return self.choose(picture)

    def test_page_controls_give_what_the_linux_build_gives(self):
        # picture, controls, the Linux arguments, how the wait at the end is answered
        cases = [
            ("sample.gif", {}, ["--gif89a"], "Enter key"),
            ("87a/harvest.gif", {"x": "0.5", "y": ":0.3"}, ["-x:0.5", "-y::0.3", "--gif89a"], "Enter button"),
            ("porsche.gif", {"print_mode": True, "listing": True}, ["-p", "-c", "--gif89a"], "Enter key"),
            ("87a/harvest.gif", {"fit": True}, ["--fit", "--gif89a"], "Enter key"),
            ("fire.gif", {}, ["--gif89a"], "Enter button"),
            ("fire.gif", {"gif89a": False}, [], None),
        ]
        for picture, controls, args, enter in cases:
            with self.subTest(picture=picture, controls=controls):
                folder, name = self.control_run(picture, **controls)
                if enter is not None:
                    self.wait_for_state("Press Enter")
                    if enter == "Enter key":
                        self.page.key("Enter")
                    else:
                        self.page.evaluate("document.getElementById('enter').click()")
                state = self.wait_for_state("Exit status")
                got = self.page_result()
                linux = run_linux(folder, args + [name])
                self.assertTrue(state.startswith(f"Exit status {linux.status}:"), state)
                self.assertEqual(got["output"], linux.output.decode("utf-8", "replace"))
                self.assertTrue(got["notes"].startswith(host_notes(linux.errors).decode()), got["notes"])
                expected = linux.screen if linux.screen is not None else bytes(COLUMNS * LINES)
                self.assertSameScreen(got["screen"], expected)
                if picture == "fire.gif" and controls.get("gif89a", True):
                    self.assertIn("skipped 36 extension blocks: 33 graphic control (F9h), 2 comment (FEh), "
                                  "1 application (FFh)", got["notes"])

    def test_key_on_the_page_ends_the_drawing(self):
        # The key is pressed as soon as the file is chosen: it waits while the
        # page reads the file, and ends the drawing at the first row end, as
        # a byte waiting on standard input does. Scaled so that every row of
        # the big picture reaches the page.
        scaled = ["-x:0.36", "-y:0.174"]
        folder, name = self.control_run("big.gif", x=scaled[0][3:], y=scaled[1][3:])
        self.page.key("k", code="KeyK", text="k")
        state = self.wait_for_state("Exit status")
        self.assertEqual(state.split(" (")[0], "Exit status 0: a key ended the drawing")
        got = self.page_result()
        linux = run_linux(folder, scaled + [name], b"k")
        self.assertEqual(got["output"], linux.output.decode())
        self.assertSameScreen(got["screen"], linux.screen)
        self.assertLess(sum(got["screen"]), sum(run_linux(folder, scaled + [name]).screen))

if __name__ == "__main__":
    unittest.main()
