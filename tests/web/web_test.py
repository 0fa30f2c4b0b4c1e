#!/usr/bin/env python3
"""The web page in headless Chromium against the Linux build: tavik.run and
the page's own controls (the file input, a drop, the switches, keys, Enter,
Save PNG) must give the exit status, the printed bytes, standard error and
the screen that tavik --monitor=none gives with the same file, arguments and
standard input; the page's own notes and state line say what it adds.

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
        cls.page = cls.browser.open("file://" + os.path.abspath(PAGE))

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
        page = self.browser.open("about:blank")
        page.send("Page.addScriptToEvaluateOnNewDocument", {"source": "delete WebAssembly.Suspending;"})
        page.navigate("file://" + os.path.abspath(PAGE))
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

    # How the page tells each ending, after "Exit status N: ".
    TERMINATOR = "the file's terminator, then Enter"
    ABORT = "an abort message"
    NO_TERMINATOR = "the file ended without a terminator"
    SKIPPED_NOTE = "; transparency and timing are not shown\n"
    GIF89A_HINT = "This is a GIF89a file: tick GIF89a to read it.\n"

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
        status and ending, the printed text, the notes (the host options'
        lines, then the page's own) and the canvas."""
        self.assertEqual(state.split(" (")[0], f"Exit status {linux.status}: {ending}")
        self.assertEqual(got["output"], linux.output.decode("utf-8", "replace"))
        self.assertEqual(got["notes"], host_notes(linux.errors).decode() + notes)
        expected = linux.screen if linux.screen is not None else bytes(COLUMNS * LINES)
        self.assertSameScreen(got["screen"], expected)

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
            ("fire.gif", {"gif89a": False}, [], None, self.ABORT, self.GIF89A_HINT),
            ("fire.gif", {"gif89a": False, "print_mode": True}, ["-p"], None, self.ABORT, self.GIF89A_HINT),
            ("gdbadlzw.gif", {}, ["--gif89a"], None, self.ABORT,
             "GIF89a: skipped 1 extension block: 1 graphic control (F9h)" + self.SKIPPED_NOTE),
            ("87a/gdbadlzw.gif", {"gif89a": False}, [], None, self.ABORT, ""),
            ("87a/gdnotrl.gif", {}, ["--gif89a"], None, self.NO_TERMINATOR, ""),
        ]
        for picture, controls, args, enter, ending, notes in cases:
            with self.subTest(picture=picture, controls=controls):
                folder, name = self.control_run(picture, **controls)
                state = self.finish_run(enter)
                got = self.page_result()
                self.assertPageRun(state, got, run_linux(folder, args + [name]), ending, notes)
                if enter is not None:
                    # All but the notice that follows the wait is shown at it.
                    self.assertEqual(self.text_at_wait + self.notice, got["output"])

    def save_png(self):
        """Save PNG clicked: the name the download was given and its bytes."""
        downloads = tempfile.mkdtemp(prefix="tavik-web-downloads-")
        try:
            self.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                              "eventsEnabled": True})
            self.page.evaluate("document.getElementById('save').click()")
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
                self.assertPageRun(state, self.page_result(), linux, self.TERMINATOR)
                self.assertEqual(self.page.evaluate("document.getElementById('command').textContent"), command)
                name, png = self.save_png()
                self.assertEqual(name, png_name)
                self.assertEqual(png_pixels(png), linux.screen)

    def test_key_typed_ahead_is_taken_at_the_terminator(self):
        # A picture with no image has no row end before its terminator,
        # where a key typed while the file is read is taken in place of
        # Enter. The file is dropped and the key pressed in one step of the
        # page's, so that the key comes before the terminator.
        self.set_controls()
        folder, name = self.picture("no image.gif")
        with open(os.path.join(folder, name), "rb") as f:
            data = base64.b64encode(f.read()).decode()
        self.runs_before = self.page.evaluate("Number(document.getElementById('state').dataset.run)")
        self.page.evaluate("""(() => {
          const files = new DataTransfer();
          files.items.add(new File([Uint8Array.from(atob("%s"), c => c.charCodeAt(0))], %s));
          document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
          document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {key: "k", bubbles: true}));
        })()""" % (data, json.dumps(name)))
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
                notes = self.GIF89A_HINT if "--gif89a" not in args else ""
                if when == "while drawing":
                    # The run left behind paints nothing more: the screen at
                    # the new run's wait stays its picture.
                    self.wait_for_state("Press Enter")
                    time.sleep(0.5)
                    self.assertSameScreen(self.page_result()["screen"], linux.screen)
                self.assertPageRun(self.finish_run("Enter key" if linux.status == 0 else None), self.page_result(),
                                   linux, ending, notes)

    def test_keys_while_drawing(self):
        # Each key is pressed as soon as the file is chosen: it waits while
        # the page reads the file, and one that counts ends the drawing at the
        # first row end, as a byte waiting on standard input does. Scaled so
        # that every row of the big picture reaches the page.
        # what is pressed, the key and its modifiers (2: Control), whether
        # the x factor box has the focus, whether it ends the drawing
        cases = [
            ("a letter", "k", 0, False, True),
            ("Shift alone", "Shift", 0, False, False),
            ("Control and a letter", "k", 2, False, False),
            # (one that leaves the box's text as it is: the run may take the
            # factor after the key)
            ("a key in a factor box", "ArrowLeft", 0, True, False),
        ]
        scaled = ["-x:0.36", "-y:0.174"]
        whole = run_linux(*self.picture("big.gif")[:1], scaled + ["big.gif"])
        for label, key, modifiers, in_box, ends in cases:
            with self.subTest(label):
                folder, name = self.control_run("big.gif", x=scaled[0][3:], y=scaled[1][3:])
                if in_box:
                    self.page.evaluate("document.getElementById('x').focus()")
                letter = len(key) == 1
                self.page.key(key, code="Key" + key.upper() if letter else key, text=key if letter else None,
                              modifiers=modifiers)
                self.page.evaluate("document.activeElement.blur()")
                if ends:
                    state = self.finish_run(None)
                    linux = run_linux(folder, scaled + [name], b"k")
                    self.assertPageRun(state, self.page_result(), linux, "a key ended the drawing")
                    self.assertLess(sum(linux.screen), sum(whole.screen))
                else:
                    self.assertPageRun(self.finish_run("Enter key"), self.page_result(), whole, self.TERMINATOR)

if __name__ == "__main__":
    unittest.main()
