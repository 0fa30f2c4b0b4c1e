#!/usr/bin/env python3
"""The terminal monitor, seen from a terminal: the real tavik binary runs under
a pseudo-terminal and the test reads what reaches the screen and what the
terminal's settings are before and after.

Needs TAVIK_BINARY and TAVIK_MAKE_SAMPLE (set by CTest)."""

import base64
import errno
import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

TAVIK = os.environ.get("TAVIK_BINARY", "build/tavik")
MAKE_SAMPLE = os.environ.get("TAVIK_MAKE_SAMPLE", "build/make_sample")

ENTER_ALT = b"\x1b[?1049h"
LEAVE_ALT = b"\x1b[?1049l"
NOTICE = b"are trademarks (tm) of CompuServe Incorporated,"


def stty_g(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, check=True).stdout


class Terminal:
    """A pseudo-terminal with tavik running on it as the foreground process."""

    def __init__(self, args, term="xterm-256color", size=(24, 80, 800, 480), extra_env=None, stdout=None,
                 stdout_non_blocking=False, command=None, limits=None, stty=None):
        """stdout: a descriptor for standard output instead of the terminal;
        stdout_non_blocking: standard output a non-blocking description of
        the terminal of its own; command: the program and the arguments
        before args (tavik itself by default); limits: resource limits
        (resource name, value) for the process; stty: the settings the
        terminal has when the process starts (stty's arguments)."""
        self.master, self.slave = os.openpty()
        rows, cols, xpixels, ypixels = size
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpixels, ypixels))
        if stty:
            subprocess.run(["stty", *stty], stdin=self.slave, check=True)
        self.settings_before = stty_g(self.slave)
        # A UTF-8 locale, as a terminal's session has: the monitor's block
        # symbols are UTF-8.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        if term is not None:
            env["TERM"] = term
        env.update(extra_env or {})
        self.pid = os.fork()
        if self.pid == 0:  # the child: a session of its own on the terminal
            try:
                os.close(self.master)
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # as a shell starts it, not as Python runs
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                os.dup2(self.slave, 0)
                if stdout_non_blocking:
                    stdout = os.open(os.ttyname(self.slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
                os.dup2(stdout if stdout is not None else self.slave, 1)
                os.dup2(self.slave, 2)
                for name, value in limits or []:
                    resource.setrlimit(name, (value, value))
                program = command or [TAVIK]
                os.execve(program[0], program + args, env)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None

    def read_some(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                return False
            raise
        self.output += data
        return bool(data)

    def read_until(self, predicate, timeout=10.0):
        end = time.monotonic() + timeout
        while not predicate(self.output):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; output so far: %r" % self.output[-2000:])
            self.read_some(min(left, 0.1))

    def read_quiet(self, quiet=0.3, timeout=10.0):
        """Reads until nothing more comes for a while."""
        end = time.monotonic() + timeout
        while time.monotonic() < end and self.read_some(quiet):
            pass

    def send(self, data):
        os.write(self.master, data)

    def single_keys(self):
        return not (termios.tcgetattr(self.slave)[3] & termios.ICANON)

    def quiet_line(self):
        """Keys are taken a line at a time without echo: the wait at the
        terminator."""
        lflag = termios.tcgetattr(self.slave)[3]
        return bool(lflag & termios.ICANON) and not lflag & termios.ECHO

    def unread_input(self):
        """Bytes typed at the terminal that nobody has read."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def wait_for(self, condition, timeout=10.0):
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("condition not reached; output so far: %r" % self.output[-2000:])
            self.read_some(0.02)

    def wait(self, timeout=20.0):
        end = time.monotonic() + timeout
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            if time.monotonic() > end:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise AssertionError("tavik did not end; output so far: %r" % self.output[-2000:])
            self.read_some(0.05)
        while self.read_some(0.05):
            pass
        self.settings_after = stty_g(self.slave)
        self.unread_after = self.unread_input()
        os.close(self.master)
        os.close(self.slave)
        return self.status

    def text(self):
        """The output with the terminal's line ends made plain."""
        return self.output.replace(b"\r\n", b"\n")


class Fifo:
    """A picture file that arrives as the test writes it."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "slow.gif")
        os.mkfifo(self.path)
        self.fd = None

    def connect(self, timeout=10.0):
        end = time.monotonic() + timeout
        while self.fd is None:
            try:
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO or time.monotonic() > end:
                    raise
                time.sleep(0.01)
        fcntl.fcntl(self.fd, fcntl.F_SETFL, 0)

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def image_blocks(gif):
    """The header with its global map, and the first image block."""
    at = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)
    start = at
    at += 10
    if gif[start + 9] & 0x80:
        at += 3 << ((gif[start + 9] & 7) + 1)
    at += 1  # the minimum code size
    while gif[at]:
        at += 1 + gif[at]
    return gif[:start], gif[start:at + 1]


def with_local_maps(gif, count):
    """The first image of gif repeated count times, each with a local map of
    256 entries (each listed by -c), and a terminator."""
    head, image = image_blocks(gif)
    descriptor = bytearray(image[:10])
    descriptor[9] |= 0x87
    return head + (bytes(descriptor) + bytes(range(256)) * 3 + image[10:]) * count + b";"


def colour_kinds(output):
    """The kinds of colour the SGR sequences in the output set: "16", "256"
    or "direct"."""
    kinds = set()
    for params in re.findall(rb"\x1b\[([0-9;]*)m", output):
        p = [int(x) for x in params.split(b";") if x]
        i = 0
        while i < len(p):
            if p[i] in (38, 48) and i + 1 < len(p):
                kinds.add("256" if p[i + 1] == 5 else "direct")
                i += 3 if p[i + 1] == 5 else 5
                continue
            if 30 <= p[i] <= 37 or 40 <= p[i] <= 47 or 90 <= p[i] <= 97 or 100 <= p[i] <= 107:
                kinds.add("16")
            i += 1
    return kinds


def symbol_cells(output):
    """How many block and line symbols the output holds."""
    return output.count(b"\xe2\x96") + output.count(b"\xe2\x95")


def header_only(width=8, height=8):
    """A GIF87a header without a map or blocks: print mode ends at its end."""
    return b"GIF87a" + struct.pack("<HH", width, height) + b"\0\0\0"


class MonitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.sample = os.path.join(cls.dir.name, "sample.gif")
        subprocess.run([MAKE_SAMPLE, cls.sample], check=True)
        with open(cls.sample, "rb") as f:
            cls.sample_bytes = f.read()
        assert cls.sample_bytes.endswith(b";")
        cls.unterminated = os.path.join(cls.dir.name, "unterminated.gif")
        with open(cls.unterminated, "wb") as f:
            f.write(cls.sample_bytes[:-1])
        # What the viewer writes for -c when nothing is shown: the listing
        # and the notice.
        cls.listing = subprocess.run([TAVIK, "--monitor=none", "-c", cls.sample], input=b"\n",
                                     capture_output=True, check=True).stdout
        assert cls.listing.count(b"Entry") == 256

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def assert_restored(self, t):
        self.assertEqual(t.settings_before, t.settings_after, "terminal settings changed")
        out = t.output
        if ENTER_ALT in out:
            self.assertGreater(out.rfind(LEAVE_ALT), out.rfind(ENTER_ALT), "alternate screen left open")
            self.assertGreater(out.rfind(b"\x1b[?25h"), out.rfind(b"\x1b[?25l"), "cursor left hidden")


class ScreenTest(MonitorTest):
    def test_picture_closes_and_listing_follows_in_full(self):
        # The picture is up while the -c listing is written; Enter at the
        # terminator closes it, and the whole listing follows on the normal
        # screen, then the notice.
        with tempfile.TemporaryDirectory() as d:
            fifo = Fifo(d)
            t = Terminal(["-c", fifo.path])
            try:
                fifo.connect()
                fifo.write(self.sample_bytes[:4000])
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(t.single_keys)  # drawing: keys are single presses
                fifo.write(self.sample_bytes[4000:])
                fifo.close()
                # At the terminator the wait takes a whole line.
                t.wait_for(lambda: not t.single_keys())
                t.read_quiet(0.1)
                self.assertNotIn(b"Entry", t.output, "text written on the picture")
                t.send(b"\r")
                status = t.wait()
            finally:
                fifo.close()
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assert_restored(t)
        text = t.text()
        self.assertEqual(text.count(ENTER_ALT), 1)
        opened, closed = text.index(ENTER_ALT), text.index(LEAVE_ALT)
        picture = text[opened:closed]
        self.assertGreater(picture.count(b"\x1b[38"), 100, "no picture drawn")
        self.assertEqual(text[closed + len(LEAVE_ALT):], self.listing)

    def test_picture_stays_after_end_of_file(self):
        # No terminator: the card stays in graphics, so the picture is drawn
        # again on the normal screen, after the listing, and left there.
        t = Terminal(["-c", self.unterminated])
        self.assertEqual(os.WEXITSTATUS(t.wait()), 0)
        self.assert_restored(t)
        text = t.text()
        closed = text.index(LEAVE_ALT)
        after = text[closed + len(LEAVE_ALT):]
        self.assertTrue(after.startswith(self.listing[: self.listing.index(b"\n\t")]))
        stays = after[after.rindex(b"Entry 255"):]
        self.assertGreater(stays.count(b"\x1b[38"), 100, "picture not left on the screen")
        # The line of the last entry, then one for each of the picture's 23 rows
        # (the 24th is kept for the prompt).
        self.assertEqual(stays.count(b"\n"), 1 + 23)
        self.assertNotIn(NOTICE, after)
        self.assertTrue(after.replace(b"\r", b"").endswith(b"\x1b[0m\n"), "the prompt goes below the picture")

    def test_key_press_ends_the_drawing(self):
        with tempfile.TemporaryDirectory() as d:
            fifo = Fifo(d)
            t = Terminal([fifo.path])
            try:
                fifo.connect()
                fifo.write(self.sample_bytes[:4000])
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(t.single_keys)
                t.send(b"x")
                try:  # more rows, if the rows already there did not reach the next row end
                    fifo.write(self.sample_bytes[4000:8000])
                except BrokenPipeError:
                    pass
                status = t.wait()
            finally:
                fifo.close()
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assert_restored(t)
        text = t.text()
        self.assertIn(NOTICE, text[text.index(LEAVE_ALT):])

    def test_picture_drawn_afresh_after_stop_or_resize(self):
        # At the terminator: Ctrl-Z gives the screen back and takes it again
        # on continuing (here the stop itself is void: the test's session has
        # no job control), and a new window size gets a new picture.
        def resize(t):
            fcntl.ioctl(t.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 1000, 600))

        for name, act, reopened in [("Ctrl-Z", lambda t: t.send(b"\x1a"), True), ("resize", resize, False)]:
            with self.subTest(case=name):
                t = Terminal([self.sample])
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(lambda: not t.single_keys() and t.output.count(b"\x1b[38") > 100)
                t.read_quiet(0.2)
                before = len(t.output)
                act(t)
                t.read_until(lambda o: o[before:].count(b"\x1b[38") > 100)
                t.read_quiet(0.2)
                again = t.output[before:]
                self.assertEqual(again.count(LEAVE_ALT), 1 if reopened else 0)
                self.assertEqual(again.count(ENTER_ALT), 1 if reopened else 0)
                if not reopened:  # 29 rows of 20 pixels: 773 x 580 pixels at 4:3, 77 cells wide
                    self.assertIn(b"\x1b[29;12H", again)
                t.send(b"\r")
                self.assertEqual(os.WEXITSTATUS(t.wait()), 0)
                self.assert_restored(t)

    def test_each_terminal_gets_its_own_kind_of_picture(self):
        # libchafa's guess from the environment, unless the options say
        # otherwise: a terminal that passes no sixels on (tmux) can be told
        # symbols, a vt100 that has no colours can be told none.
        kitty, sixel, iterm2 = b"\x1b_G", b"\x1bP", b"\x1b]1337;File="
        cases = [
            ("xterm-256color", {}, [], None, [kitty, sixel, iterm2]),
            ("xterm-kitty", {}, [], kitty, [sixel, iterm2]),
            ("foot", {}, [], sixel, [kitty, iterm2]),
            ("xterm-256color", {"TERM_PROGRAM": "iTerm.app"}, [], iterm2, [kitty, sixel]),
            ("linux", {}, [], None, [kitty, sixel, iterm2]),
            ("foot", {}, ["--monitor-format=symbols"], None, [kitty, sixel, iterm2]),
            ("xterm-256color", {}, ["--monitor-format=sixel"], sixel, [kitty, iterm2]),
            ("xterm-256color", {}, ["--monitor-format=kitty"], kitty, [sixel, iterm2]),
            ("xterm-kitty", {}, ["--monitor-format=iterm"], iterm2, [kitty, sixel]),
            ("xterm-kitty", {}, ["--monitor-format=auto"], kitty, [sixel, iterm2]),
        ]
        for term, env, options, wanted, unwanted in cases:
            with self.subTest(term=term, env=env, options=options):
                t = Terminal(options + [self.unterminated], term=term, extra_env=env)
                t.wait()
                self.assert_restored(t)
                if wanted:
                    self.assertIn(wanted, t.output)
                else:
                    self.assertGreater(symbol_cells(t.output), 100, "no picture in symbols")
                for u in unwanted:
                    self.assertNotIn(u, t.output)

    def test_colours_of_a_picture_in_symbols(self):
        # libchafa takes a vt100 for a terminal of 256 colours; the option
        # says what it has, and none sends no colour at all.
        cases = [
            ("vt100", "auto", {"256"}),
            ("vt100", "none", set()),
            ("vt100", "16", {"16"}),
            ("linux", "256", {"256"}),
            ("xterm-256color", "full", {"direct"}),
        ]
        for term, colors, kinds in cases:
            with self.subTest(term=term, colors=colors):
                t = Terminal(["--monitor-colors=" + colors, self.unterminated], term=term)
                t.wait()
                self.assert_restored(t)
                self.assertGreater(symbol_cells(t.output), 100, "no picture in symbols")
                self.assertEqual(colour_kinds(t.output), kinds)

    def test_pixel_pictures_are_small(self):
        # kitty and iTerm2 get the page itself as a PNG (720 x 348, one bit
        # a pixel) and scale it to the cells; sixel gets the scaled picture
        # in a few grey levels, with only those in its palette.
        for term, env, start, end, limit in [
            ("xterm-kitty", {}, b"\x1b_Ga=T", b"m=0;", 64 * 1024),
            ("xterm-256color", {"TERM_PROGRAM": "iTerm.app"}, b"\x1b]1337;File=", b"\a", 64 * 1024),
            ("foot", {}, b"\x1bP", b"\x1b\\", 300 * 1000),
        ]:
            with self.subTest(term=term, env=env):
                t = Terminal([self.sample], term=term, extra_env=env)
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(lambda: t.quiet_line() and start in t.output)
                t.read_quiet(0.2)
                t.send(b"\r")
                t.wait()
                self.assert_restored(t)
                out = t.output
                first = out.index(start)
                last = out.index(end, first)
                picture = out[first:out.index(b"\x1b\\", last) + 2 if end == b"m=0;" else last + len(end)]
                self.assertLess(len(picture), limit)
                if start == b"\x1bP":
                    palette = re.findall(rb"#(\d+);2;(\d+);(\d+);(\d+)", picture)
                    self.assertLessEqual(len(palette), 5, palette)
                    self.assertTrue(all(r == g == b for _, r, g, b in palette), palette)
                    continue
                if start == b"\x1b_Ga=T":
                    self.assertIn(b"c=61,r=23", picture)  # the cells: 610 x 460 pixels at 4:3
                    data = b"".join(re.findall(rb"\x1b_G[^;]*;([A-Za-z0-9+/=]*)\x1b\\", picture))
                else:
                    self.assertIn(b"width=61;height=23", picture)
                    data = picture[picture.index(b":") + 1:-1]
                png = base64.b64decode(data)
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                width, height, depth, kind = struct.unpack(">IIBB", png[16:26])
                self.assertEqual((width, height, depth, kind), (720, 348, 1, 0))

    def test_picture_is_four_by_three(self):
        # 720 x 348 shown at 4:3 in cells of 10 x 20 pixels: 23 usable rows
        # of 20 pixels are 460 pixels high, 613 wide, 61 cells; centred.
        t = Terminal([self.unterminated], size=(24, 100, 1000, 480))
        t.wait()
        text = t.text()
        lines = text[text.index(LEAVE_ALT) + len(LEAVE_ALT):].split(b"\n")[:-1]
        self.assertEqual(len(lines), 23)
        self.assertTrue(all(line.startswith(b"\r\x1b[19C") for line in lines), lines[0][:20])
        visible = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]|\r", b"", lines[5]).decode("utf-8")
        self.assertEqual(len(visible), 61)


class SignalTest(MonitorTest):
    def test_signals_restore_the_terminal(self):
        # While the picture is being drawn (keys are single presses, the
        # alternate screen is up) each of these ends the run; the terminal
        # comes back and the process ends by the signal. A closed pipe on
        # standard output (tavik -c FILE | head -c 10) ends it by SIGPIPE: the
        # picture is not shown then, but the keyboard was switched all the
        # same.
        many = with_local_maps(self.sample_bytes, 40)
        for name, sig, how in [("Ctrl-C", signal.SIGINT, b"\x03"), ("SIGTERM", signal.SIGTERM, "kill"),
                               ("SIGHUP", signal.SIGHUP, "kill"), ("SIGUSR1", signal.SIGUSR1, "kill"),
                               ("SIGUSR2", signal.SIGUSR2, "kill"), ("SIGALRM", signal.SIGALRM, "kill"),
                               ("SIGVTALRM", signal.SIGVTALRM, "kill"), ("SIGPROF", signal.SIGPROF, "kill"),
                               ("| head -c 10", signal.SIGPIPE, "pipe")]:
            with self.subTest(signal=name), tempfile.TemporaryDirectory() as d:
                fifo = Fifo(d)
                piped = how == "pipe"
                reader, writer = os.pipe() if piped else (None, None)
                t = Terminal(["-c", fifo.path] if piped else [fifo.path], stdout=writer)
                try:
                    fifo.connect()
                    if piped:
                        os.close(writer)
                        # Enough maps for the listing to go out once while
                        # the images are drawn; the reader takes 10 bytes and
                        # goes, and the next part of the listing meets no one.
                        fifo.write(many[:len(many) // 3])
                        t.wait_for(t.single_keys)
                        self.assertEqual(len(os.read(reader, 10)), 10)
                        os.close(reader)
                        try:
                            fifo.write(many[len(many) // 3:])
                        except BrokenPipeError:
                            pass
                    else:
                        fifo.write(self.sample_bytes[:4000])
                        t.read_until(lambda o: ENTER_ALT in o)
                        t.wait_for(t.single_keys)
                        if how == "kill":
                            os.kill(t.pid, sig)
                        else:
                            t.send(how)
                    status = t.wait()
                finally:
                    fifo.close()
                self.assertTrue(os.WIFSIGNALED(status), status)
                self.assertEqual(os.WTERMSIG(status), sig)
                self.assert_restored(t)
                if not piped:
                    self.assertIn(ENTER_ALT, t.output)

    def test_held_text_follows_the_picture_on_every_way_out(self):
        # Text written while the picture is up waits for the normal screen:
        # the -c listing, or 3 MiB of dots (one for each stray byte before
        # the terminator), more than is held in memory: the rest waits in an
        # unnamed temporary file. All of it comes after the picture, at Enter
        # and at Ctrl-C alike.
        _, image = image_blocks(self.sample_bytes)
        dots = 3 << 20
        stray = self.sample_bytes[:-1] + b"\0" * dots + b";"
        listing_only = self.listing[: self.listing.index(b"\n\t")]
        for name, args, picture, end, held, spilled in [
            ("-c listing, Ctrl-C", ["-c"], self.sample_bytes, b"\x03", listing_only, False),
            ("3 MiB of dots, Enter", [], stray, b"\r", b"." * dots + b"\n\t", True),
            ("3 MiB of dots, Ctrl-C", [], stray, b"\x03", b"." * dots, True),
        ]:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "picture.gif")
                with open(path, "wb") as f:
                    f.write(picture)
                spill_folder = os.path.join(d, "tmp")
                os.mkdir(spill_folder)
                t = Terminal(args + [path], extra_env={"TMPDIR": spill_folder})
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(t.quiet_line)  # the wait at the terminator
                held_in = [os.readlink("/proc/%d/fd/%s" % (t.pid, fd)) for fd in os.listdir("/proc/%d/fd" % t.pid)]
                files = [f for f in held_in if f.startswith(spill_folder)]
                if spilled:
                    self.assertEqual(len(files), 1, held_in)
                    self.assertTrue(files[0].endswith("(deleted)"), files)
                else:
                    self.assertEqual(files, [])
                self.assertEqual(os.listdir(spill_folder), [], "the temporary file has a name")
                self.assertNotIn(LEAVE_ALT, t.output)
                t.send(end)
                status = t.wait(timeout=60)
                if end == b"\x03":
                    self.assertTrue(os.WIFSIGNALED(status), status)
                else:
                    self.assertEqual(os.WEXITSTATUS(status), 0)
                self.assert_restored(t)
                text = t.text()
                after = text[text.index(LEAVE_ALT) + len(LEAVE_ALT):]
                self.assertTrue(after.startswith(held), after[:200])
                if end == b"\x03":
                    self.assertEqual(after, held)

    def test_keys_typed_at_the_picture_go_with_it(self):
        # Keys typed while the picture is up never show on it and never reach
        # the shell: at the wait at the terminator nothing is echoed and
        # Enter still ends it; a key that ends the drawing and the keys after
        # it are discarded when the process ends.
        with self.subTest(case="at the terminator"):
            t = Terminal([self.sample])
            t.read_until(lambda o: ENTER_ALT in o)
            t.wait_for(t.quiet_line)
            t.read_quiet(0.2)
            t.send(b"qzj")
            t.read_quiet(0.2)
            self.assertNotIn(b"qzj", t.output, "keys echoed on the picture")
            t.send(b"vw\r")
            self.assertEqual(os.WEXITSTATUS(t.wait()), 0)
            self.assert_restored(t)
            self.assertEqual(t.unread_after, 0, "keys left for the shell")
        with self.subTest(case="while drawing"), tempfile.TemporaryDirectory() as d:
            fifo = Fifo(d)
            t = Terminal([fifo.path])
            try:
                fifo.connect()
                fifo.write(self.sample_bytes[:4000])
                t.read_until(lambda o: ENTER_ALT in o)
                t.wait_for(t.single_keys)
                t.send(b"xyz\r")
                try:
                    fifo.write(self.sample_bytes[4000:8000])
                except BrokenPipeError:
                    pass
                self.assertEqual(os.WEXITSTATUS(t.wait()), 0)
            finally:
                fifo.close()
            self.assert_restored(t)
            self.assertEqual(t.unread_after, 0, "keys left for the shell")

    def test_ctrl_c_at_the_terminator(self):
        t = Terminal([self.sample])
        t.read_until(lambda o: ENTER_ALT in o)
        t.read_quiet()
        t.send(b"\x03")
        status = t.wait()
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assert_restored(t)


class QuietTest(MonitorTest):
    def test_no_escape_sequence_without_a_terminal_to_show_on(self):
        with tempfile.TemporaryDirectory() as d:
            redirected = os.path.join(d, "out.txt")
            for name, args, term, to_file in [
                ("--monitor=none", ["--monitor=none"], "xterm-256color", False),
                ("output redirected", [], "xterm-256color", True),
                ("--monitor=terminal, output redirected", ["--monitor=terminal"], "xterm-256color", True),
                ("TERM=dumb", [], "dumb", False),
                ("no TERM", [], None, False),
            ]:
                with self.subTest(case=name):
                    out_fd = os.open(redirected, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) if to_file else None
                    try:
                        t = Terminal(args + ["-c", self.unterminated], term=term, stdout=out_fd)
                        t.wait()
                    finally:
                        if out_fd is not None:
                            os.close(out_fd)
                    written = t.output
                    if to_file:
                        with open(redirected, "rb") as f:
                            written = f.read()
                    self.assertNotIn(b"\x1b", written)
                    self.assertNotIn(b"\x1b", t.output)
                    self.assertIn(b"Entry 255", written)
                    self.assertEqual(t.settings_before, t.settings_after)

    def test_control_characters_in_the_file_name(self):
        # At a terminal the printed name shows them as '?', as ls does, so
        # that a name cannot act on the terminal; into a pipe the name goes
        # as given.
        with tempfile.TemporaryDirectory() as d:
            for name, shown in [
                (b"a\x1b[31mred.gif", b"a?[31mred.gif"),
                (b"tab\there\nnewline.gif", b"tab?here?newline.gif"),
                (b"del\x7f.gif", b"del?.gif"),
                ("c1\u009b2J.gif".encode(), b"c1?2J.gif"),
                ("gr\u00fcn \u2014 \u6f22.gif".encode(), "gr\u00fcn \u2014 \u6f22.gif".encode()),
                (b"not\xffutf8\xc3.gif", b"not?utf8?.gif"),
            ]:
                with self.subTest(name=name):
                    path = os.path.join(d.encode(), name)
                    with open(path, "wb") as f:
                        f.write(header_only())
                    t = Terminal(["-p", os.fsdecode(path)])
                    t.wait()
                    self.assertIn(b"GIF parameters for file: " + os.path.join(d.encode(), shown) + b"\r\n", t.output)
                    piped = subprocess.run([TAVIK, "-p", path], capture_output=True, stdin=subprocess.DEVNULL)
                    self.assertEqual(piped.returncode, 0)
                    self.assertTrue(piped.stdout.startswith(b"\nGIF parameters for file: " + path + b"\n\n"))


if __name__ == "__main__":
    unittest.main()
