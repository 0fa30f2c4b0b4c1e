#!/usr/bin/env python3
"""How a run ends when everything goes against it, tried as a hostile user
would: signals in pairs and while the held text is written out, a terminal
that stalls (Ctrl-S) or takes output without blocking, job control under a
real shell in tmux, a FIFO as the picture, keys typed ahead, full disks (a
small tmpfs in a mount namespace of its own), a kill during the last write
(LD_PRELOAD), unusable temporary folders, locales that are not UTF-8 and
terminals that claim absurd sizes. Each time: the exit status, the
terminal's settings and screen as they were, and the text kept, every byte
of it once, or the loss said.

Needs TAVIK_BINARY, TAVIK_MAKE_SAMPLE and TAVIK_WRITE_FAULT (set by CTest)."""

import fcntl
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from monitor_test import ENTER_ALT, LEAVE_ALT, NOTICE, TAVIK, Fifo, MonitorTest, Terminal, colour_kinds
from monitor_test import symbol_cells, with_local_maps

WRITE_FAULT = os.environ.get("TAVIK_WRITE_FAULT", "")

# What the host says of text it could not write at a signal.
REPORT = re.compile(rb"tavik: (\d+) bytes of text not written: ([^\n]*)\n")

# The time a signal's write-out waits for a standard output that takes
# nothing.
STALL_LIMIT = 3.0


def noise_gif(width, height, seed=1):
    """A GIF87a picture of random grey pixels, which dithers to noise that a
    PNG cannot make small. Its LZW stream holds literals only, a clear code
    before every 200 of them so that codes stay 9 bits wide."""
    state = seed
    pixels = bytearray()
    for _ in range(width * height):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        pixels.append(state >> 23)
    codes = []
    for i, p in enumerate(pixels):
        if i % 200 == 0:
            codes.append(256)  # clear
        codes.append(p)
    codes.append(257)  # end
    bits = 0
    count = 0
    data = bytearray()
    for c in codes:
        bits |= c << count
        count += 9
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    grey = b"".join(bytes([g, g, g]) for g in range(256))
    header = b"GIF87a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + grey
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + blocks + b"\0"
    return header + image + b";"


def held_text(path):
    """What a display run of the picture with -c holds while the picture is
    up: its text up to the trademark notice."""
    out = subprocess.run([TAVIK, "--monitor=none", "-c", path], stdin=subprocess.DEVNULL,
                         capture_output=True, check=True).stdout
    return out[: out.index(b"\n\t")]


def after_picture(t):
    """The text that reached the terminal after the picture closed, and the
    report of text not written (None when there is none)."""
    text = t.text().replace(b"^C", b"")  # the terminal's echo of Ctrl-C
    after = text[text.rindex(LEAVE_ALT) + len(LEAVE_ALT):] if LEAVE_ALT in text else text
    report = REPORT.search(after)
    if report:
        after = after[: report.start()] + after[report.end():]
    return after, report


def ended_within(t, seconds):
    """Whether the process ends within the time, the test reading nothing
    meanwhile (a stalled terminal stays stalled)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pid, status = os.waitpid(t.pid, os.WNOHANG)
        if pid:
            t.status = status
            return True
        time.sleep(0.02)
    return False


def at_the_wait(t):
    """Waits for the picture and the wait at the terminator, and reads all
    there is: from here on the test reads nothing until it says so."""
    t.read_until(lambda o: ENTER_ALT in o)
    t.wait_for(t.quiet_line)
    t.read_quiet(0.2)


def bring_to(t, fifo, picture, when):
    """Feeds the picture to the run on its FIFO up to a moment: "at the wait"
    (all of it, and the wait at the terminator reached) or "while drawing"
    (a part, the picture up, and the run's own key mode on: single keys, with
    Ctrl-C the interrupt, whatever mode the terminal was found in)."""
    fifo.connect()
    if when == "at the wait":
        fifo.write(picture)
        fifo.close()
        at_the_wait(t)
        return
    fifo.write(picture[:4000])
    t.read_until(lambda o: ENTER_ALT in o)

    def run_keys():
        settings = termios.tcgetattr(t.slave)
        return (not settings[3] & termios.ICANON and settings[3] & termios.ISIG
                and settings[6][termios.VINTR] == b"\x03")
    t.wait_for(run_keys)


# What the tests of full disks do in a mount namespace of their own: a small
# tmpfs on a folder of the test's, and /tmp made a full disk of its own with
# the real one kept in reach at /mnt (bound with what is mounted below it: a
# user namespace refuses to bind a tree without the mounts it holds).
MOUNT_A_DISK = "mount -t tmpfs -o size=64k tmpfs /mnt"
FILL_TMP = "mount --rbind /tmp /mnt && mount -t tmpfs -o size=16k tmpfs /tmp"


def why_not_in_namespace(script):
    """None when the script runs in a mount namespace of its own here, else
    the reason it cannot."""
    if not shutil.which("unshare"):
        return "no unshare"
    probe = subprocess.run(["unshare", "-rm", "sh", "-ec", script], capture_output=True, text=True)
    if probe.returncode == 0:
        return None
    return "cannot run %r in a mount namespace here (unshare -rm): %s" % (script, probe.stderr.strip())


def in_namespace(script, **kwargs):
    """Runs a shell script in a mount namespace of its own, where it may
    mount a small tmpfs."""
    return subprocess.run(["unshare", "-rm", "sh", "-ec", script], capture_output=True, **kwargs)


class SignalTimings(MonitorTest):
    """Signals alone and in pairs, at the wait and while the held text is
    written out after Enter, with standard output stalled (the test reads
    nothing) at the moment they come."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.maps = os.path.join(cls.dir.name, "maps.gif")
        with open(cls.maps, "wb") as f:
            f.write(with_local_maps(cls.sample_bytes, 300))  # about 1.9 MB of listing
        cls.maps_held = held_text(cls.maps)

    def test_signals_during_the_write_out(self):
        # A signal alone writes all the held text from where the run had
        # got to; two at once count as one; a second one later ends the
        # process at once and says how much text is not written. The
        # signals come while standard output takes nothing; then the test
        # reads. (Ctrl-C as a key also has the terminal discard the output
        # it holds: then the text that arrives may be less than what the
        # report leaves out.)
        INT, TERM, HUP = signal.SIGINT, signal.SIGTERM, signal.SIGHUP
        cases = [
            # when, first, second, seconds between, ended by one of, at once
            ("at the wait", TERM, None, 0, {TERM}, False),
            ("after Enter", TERM, None, 0, {TERM}, False),
            ("after Enter", INT, None, 0, {INT}, False),
            ("at the wait", TERM, HUP, 0, {TERM, HUP}, False),
            ("after Enter", HUP, TERM, 0, {TERM, HUP}, False),
            ("at the wait", TERM, HUP, 0.5, {HUP}, True),
            ("after Enter", HUP, TERM, 0.5, {TERM}, True),
            ("at the wait", TERM, TERM, 0.5, {TERM}, True),
            ("at the wait", "Ctrl-C", "Ctrl-C", 0.5, {INT}, True),
            ("after Enter", INT, "Ctrl-C", 0.5, {INT}, True),
        ]

        def send(t, what):
            if what == "Ctrl-C":
                t.send(b"\x03")
            else:
                os.kill(t.pid, what)

        for when, first, second, between, ended_by, at_once in cases:
            with self.subTest(when=when, first=first, second=second, between=between):
                t = Terminal(["-c", self.maps])
                at_the_wait(t)
                if when == "after Enter":
                    t.send(b"\r")
                    time.sleep(0.3)  # the write-out has begun, and stalled
                send(t, first)
                if second is not None:
                    time.sleep(between)
                    send(t, second)
                    sent = time.monotonic()
                else:
                    time.sleep(0.3)
                status = t.wait(timeout=60)
                if at_once:
                    self.assertLess(time.monotonic() - sent, 1.5, "a second signal did not end the process at once")
                self.assertTrue(os.WIFSIGNALED(status), status)
                self.assertIn(os.WTERMSIG(status), ended_by)
                self.assert_restored(t)
                after, report = after_picture(t)
                keys = "Ctrl-C" in (first, second)
                if not keys:
                    self.assertTrue(self.maps_held.startswith(after), "not the held text: %r" % after[-200:])
                if not at_once:
                    self.assertIsNone(report, "text reported lost")
                    self.assertEqual(len(after), len(self.maps_held))
                    continue
                self.assertIsNotNone(report, "no word of the text not written")
                self.assertEqual(report.group(2), b"a second signal ended the process")
                unwritten = int(report.group(1))
                self.assertGreater(unwritten, len(self.maps_held) // 2, "the write-out went on")
                if keys:
                    self.assertLessEqual(len(after) + unwritten, len(self.maps_held))
                else:
                    self.assertEqual(len(after) + unwritten, len(self.maps_held))

    def test_pairs_of_signals_at_the_picture(self):
        # Two signals sent together, at the wait and while drawing, a few
        # times each: handled one after the other, the first that ends the
        # process tells the status, the terminal comes back, and the held
        # text arrives once.
        TSTP, TERM, HUP, INT = signal.SIGTSTP, signal.SIGTERM, signal.SIGHUP, signal.SIGINT
        pairs = [(TERM, HUP), (HUP, TERM), (INT, TERM), (TSTP, TERM), (TERM, TSTP), (signal.SIGUSR1, HUP),
                 (signal.SIGWINCH, TERM)]
        held = self.listing[: self.listing.index(b"\n\t")]
        for when in ["at the wait", "while drawing"]:
            for first, second in pairs:
                for attempt in range(3):
                    with self.subTest(when=when, first=first, second=second, attempt=attempt), \
                            tempfile.TemporaryDirectory() as d:
                        fifo = Fifo(d)
                        t = Terminal(["-c", fifo.path])
                        try:
                            bring_to(t, fifo, self.sample_bytes, when)
                            os.kill(t.pid, first)
                            os.kill(t.pid, second)
                            status = t.wait()
                        finally:
                            fifo.close()
                        endings = {s for s in (first, second) if s not in (TSTP, signal.SIGWINCH)}
                        self.assertTrue(os.WIFSIGNALED(status), status)
                        self.assertIn(os.WTERMSIG(status), endings)
                        self.assert_restored(t)
                        after, report = after_picture(t)
                        self.assertIsNone(report)
                        self.assertEqual(after, held)


class Stalls(MonitorTest):
    """A terminal that takes nothing: Ctrl-S, or a reader that pauses while
    standard output is non-blocking."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.maps = os.path.join(cls.dir.name, "maps.gif")
        with open(cls.maps, "wb") as f:
            f.write(with_local_maps(cls.sample_bytes, 200))
        cls.maps_held = held_text(cls.maps)

    def test_a_signal_ends_the_process_whatever_the_terminal_does(self):
        # Output stopped by Ctrl-S: the signal still ends the process, once
        # standard output has taken nothing for the stall limit; the keys'
        # settings come back all the same. What could not be written is
        # lost (here all of it: the output stays stopped until Ctrl-Q).
        for when in ["at the wait", "after Enter"]:
            with self.subTest(when=when):
                t = Terminal(["-c", self.maps])
                self.assertTrue(termios.tcgetattr(t.slave)[0] & termios.IXON)
                at_the_wait(t)
                if when == "after Enter":
                    t.send(b"\r")
                    time.sleep(0.3)
                t.send(b"\x13")  # Ctrl-S
                time.sleep(0.2)
                os.kill(t.pid, signal.SIGTERM)
                ended = ended_within(t, STALL_LIMIT + 3)
                t.send(b"\x11")  # Ctrl-Q
                status = t.wait()
                self.assertTrue(ended, "the process waited for the terminal")
                self.assertEqual(os.WTERMSIG(status), signal.SIGTERM)
                self.assertEqual(t.settings_before, t.settings_after)

    def test_a_pause_shorter_than_the_stall_limit_loses_nothing(self):
        # Standard output non-blocking (a description of the terminal of its
        # own), a signal at the wait, and a reader that pauses for 1.5
        # seconds: all the held text arrives.
        t = Terminal(["-c", self.maps], stdout_non_blocking=True)
        at_the_wait(t)
        os.kill(t.pid, signal.SIGTERM)
        time.sleep(1.5)
        status = t.wait(timeout=60)
        self.assertEqual(os.WTERMSIG(status), signal.SIGTERM)
        self.assert_restored(t)
        after, report = after_picture(t)
        self.assertIsNone(report)
        self.assertEqual(after, self.maps_held)


    def test_nothing_of_the_picture_follows_ctrl_z_and_bg(self):
        # bash on the terminal runs tavik on a picture that arrives slowly,
        # and the terminal reads nothing while it is drawn, so that a piece
        # of the picture waits to be written when Ctrl-Z comes; the drawing
        # thread is slow to come back to it (LD_PRELOAD: it returns from
        # poll late, as on a loaded machine). The screen is given back, and
        # nothing of the picture follows: not when the terminal reads again,
        # not in the background after bg.
        if not WRITE_FAULT:
            self.skipTest("no TAVIK_WRITE_FAULT")
        picture = noise_gif(640, 400)
        with tempfile.TemporaryDirectory() as d:
            fifo = Fifo(d)
            t = Terminal(["--norc", "--noprofile", "-i"], command=["/bin/bash"], size=(60, 200, 2000, 1200),
                         extra_env={"PS1": "$ "})
            try:
                t.read_until(lambda o: b"$ " in o)
                t.send(b"LD_PRELOAD=%s TAVIK_LATE_THREADS_MS=300 ASAN_OPTIONS=verify_asan_link_order=0 %s %s\r"
                       % (WRITE_FAULT.encode(), TAVIK.encode(), fifo.path.encode()))
                fifo.connect()
                fifo.write(picture[:4000])
                t.read_until(lambda o: ENTER_ALT in o)
                step = len(picture) // 20
                for at in range(4000, len(picture), step):
                    fifo.write(picture[at:at + step])
                    time.sleep(0.05)
                fifo.close()
                t.send(b"\x1a")  # Ctrl-Z
                time.sleep(0.5)
                t.read_until(lambda o: b"Stopped" in o, timeout=20)
                t.send(b"bg\r")
                t.read_until(lambda o: b"&" in o[o.rindex(b"Stopped"):])
                t.read_quiet(1.0)
                after = t.output[t.output.index(LEAVE_ALT):]
                self.assertEqual(symbol_cells(after), 0, "the picture followed: %r" % after[:300])
                self.assertNotIn(b"\x1b[38;", after, "the picture followed: %r" % after[:300])
                # Back in the foreground the picture is drawn afresh.
                t.send(b"fg\r")
                t.read_until(lambda o: ENTER_ALT in o[o.index(LEAVE_ALT):])
                t.wait_for(t.quiet_line)
                t.send(b"\r")
                t.read_until(lambda o: NOTICE in o)
                t.send(b"exit\r")
                t.wait()
            finally:
                fifo.close()


class Waits(MonitorTest):
    """What comes while the run waits: a signal while a FIFO waits for its
    writer, keys typed while the held text is written after Enter."""

    def test_a_signal_while_the_picture_file_waits(self):
        # A change of the terminal's size or a continue while open waits for
        # a writer, or while a read waits for the next bytes: the wait goes
        # on, and the run is the usual one.
        def resize(t):
            fcntl.ioctl(t.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 1000, 600))

        for when in ["open", "read"]:
            for name, act in [("resize", resize), ("SIGCONT", lambda t: os.kill(t.pid, signal.SIGCONT))]:
                with self.subTest(when=when, signal=name), tempfile.TemporaryDirectory() as d:
                    fifo = Fifo(d)
                    t = Terminal([fifo.path])
                    try:
                        if when == "open":
                            time.sleep(0.3)  # in open, waiting for a writer
                            act(t)
                            time.sleep(0.2)
                            fifo.connect()
                            fifo.write(self.sample_bytes)
                        else:
                            fifo.connect()
                            fifo.write(self.sample_bytes[:4000])
                            t.read_until(lambda o: ENTER_ALT in o)
                            t.read_quiet(0.2)  # in read, waiting for more
                            act(t)
                            time.sleep(0.2)
                            fifo.write(self.sample_bytes[4000:])
                        fifo.close()
                        t.wait_for(t.quiet_line)
                        t.send(b"\r")
                        status = t.wait()
                    finally:
                        fifo.close()
                    self.assertEqual(os.WEXITSTATUS(status), 0)
                    self.assertNotIn(b"file open error", t.output)
                    self.assert_restored(t)

    def test_keys_typed_after_the_wait_are_left_for_the_next_reader(self):
        # tavik pic.gif; read line: what is typed once Enter has ended the
        # wait, while the text is still being written, is the next
        # reader's. The write-out is held up: by a listing larger than the
        # terminal takes, or by Ctrl-S (typed with the Enter) in print mode.
        maps = os.path.join(self.dir.name, "maps.gif")
        with open(maps, "wb") as f:
            f.write(with_local_maps(self.sample_bytes, 100))
        for name, args, enter, release in [
            ("display run, a long listing", ["-c", maps], b"\r", b""),
            ("print mode, Ctrl-S", ["-p", self.sample], b"\x13\r", b"\x11"),
        ]:
            with self.subTest(case=name):
                t = Terminal(args)
                t.wait_for(t.quiet_line)
                t.read_quiet(0.2)
                t.send(enter)
                time.sleep(0.3)
                t.send(b"ls\r")
                time.sleep(0.2)
                t.send(release)
                status = t.wait()
                self.assertEqual(os.WEXITSTATUS(status), 0)
                self.assert_restored(t)
                self.assertEqual(t.unread_after, 3, "the line typed is lost")
                self.assertIn(NOTICE, t.output)


def process_state(pid):
    """The state letter of a process, None once it has ended (a zombie too)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None
    return None if state == "Z" else state


def running(pid):
    return process_state(pid) is not None


class JobControl(MonitorTest):
    """tavik as a job of a real shell (bash in tmux): started in the
    background, and stopped with Ctrl-Z and sent to the background."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not shutil.which("tmux"):
            raise unittest.SkipTest("no tmux")

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.socket = os.path.join(self.work.name, "tmux")
        shell = "env -i PATH=%s TERM=tmux-256color LANG=C.UTF-8 HOME=%s HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i" % (
            os.environ.get("PATH", "/usr/bin:/bin"), self.work.name)
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", "-s", "t", shell)
        self.pid_file = os.path.join(self.work.name, "pid")
        self.pane_tty, *pids = self.tmux("display", "-p", "-t", "t", "#{pane_tty} #{pid} #{pane_pid}").split()
        self.server_and_shell = [int(p) for p in pids]
        self.wait_until(lambda: "$" in self.tmux("capture-pane", "-p", "-t", "t"), "no prompt")

    def tearDown(self):
        # The server and the shell end after kill-server has returned, and
        # until they have, either may still write into the folder (the
        # server's socket, a shell's history): its removal waits for them.
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        end = time.monotonic() + 10
        while any(running(p) for p in self.server_and_shell) and time.monotonic() < end:
            time.sleep(0.02)
        self.work.cleanup()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, check=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def wait_until(self, condition, what, timeout=10.0):
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("%s; the pane: %r" % (what, self.tmux("capture-pane", "-p", "-t", "t")))
            time.sleep(0.05)

    def screen(self):
        """The pane's alternate screen and cursor: (alternate screen on, cursor shown)."""
        on, cursor = self.tmux("display", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}").split()
        return on == "1", cursor == "1"

    def tavik_state(self):
        """The state letter of the tavik process (T: stopped), None once it has ended."""
        try:
            with open(self.pid_file) as f:
                return process_state(int(f.read()))
        except (OSError, ValueError):
            return None

    def at_the_wait(self):
        """tavik in the foreground, at the wait at the terminator."""
        def waiting():
            lflag = termios.tcgetattr(self.tty)[3]
            return self.screen() == (True, False) and lflag & termios.ICANON and not lflag & termios.ECHO
        self.wait_until(waiting, "not at the wait with the picture up")

    def shell_settings_after(self):
        """The terminal's settings as the shell gives them to a command
        (stty -a), once tavik has ended."""
        out = os.path.join(self.work.name, "stty.txt")
        self.keys("stty -a > %s" % out, "Enter")
        self.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, "stty did not run")
        time.sleep(0.1)
        with open(out) as f:
            return f.read().split()

    def run_case(self, background_start):
        self.tty = os.open(self.pane_tty, os.O_RDWR | os.O_NOCTTY)
        try:
            # Started as a job, so that its process is known, and brought to
            # the foreground at once unless it is to start in the background.
            self.keys("%s %s & echo $! > %s%s" % (TAVIK, self.sample, self.pid_file, "" if background_start else "; fg"),
                      "Enter")
            if background_start:
                # Stopped before it touches the terminal: the shell's screen
                # stays as it is.
                self.wait_until(lambda: self.tavik_state() == "T", "a background tavik did not stop")
                time.sleep(0.2)
                self.assertEqual(self.screen(), (False, True), "the background job took the screen")
            else:
                self.at_the_wait()
                self.keys("C-z")
                self.wait_until(lambda: self.tavik_state() == "T", "Ctrl-Z did not stop tavik")
                self.wait_until(lambda: self.screen() == (False, True), "the screen not given back at Ctrl-Z")
                self.keys("bg", "Enter")
                # Only once the shell has continued it ("[1]+ ... &") does a
                # stop say that it stopped again: the stop of Ctrl-Z lasts
                # until then.
                self.wait_until(lambda: re.search(r"^\[1\]\+ .* &$", self.tmux("capture-pane", "-p", "-t", "t"), re.M),
                                "bg did not continue tavik")
                time.sleep(0.5)
                # Continued in the background: it stops again rather than
                # take the terminal from the shell.
                self.assertEqual(self.screen(), (False, True), "the background job took the screen back")
                self.wait_until(lambda: self.tavik_state() == "T", "in the background tavik did not stop")
            self.keys("fg", "Enter")
            self.at_the_wait()
            self.keys("Enter")
            self.wait_until(lambda: self.tavik_state() is None, "tavik did not end")
            self.wait_until(lambda: self.screen() == (False, True), "the screen not restored")
            settings = self.shell_settings_after()
            self.assertIn("echo", settings)
            self.assertIn("icanon", settings)
            self.assertIn("CompuServe", self.tmux("capture-pane", "-p", "-t", "t", "-S", "-100"))
        finally:
            os.close(self.tty)

    def test_started_in_the_background(self):
        self.run_case(background_start=True)

    def test_stopped_and_continued_in_the_background(self):
        self.run_case(background_start=False)

    def test_in_the_background_where_no_shell_can_continue_it(self):
        # Started in the background of a subshell that is gone (an orphaned
        # process group): no shell could continue it, so it does not stop; it
        # leaves the terminal alone and runs to its end.
        self.keys("( (sleep 0.5; exec %s %s) & echo $! > %s )" % (TAVIK, self.sample, self.pid_file), "Enter")
        self.wait_until(lambda: os.path.exists(self.pid_file) and os.path.getsize(self.pid_file) > 0, "no pid")
        time.sleep(0.7)
        self.wait_until(lambda: self.tavik_state() is None, "tavik did not end")
        self.assertEqual(self.screen(), (False, True), "the screen was taken")
        self.wait_until(lambda: "CompuServe" in self.tmux("capture-pane", "-p", "-t", "t"), "no notice")

    def test_bg_and_fg_at_once(self):
        # "bg; fg": bash continues the job with bg and puts it in the
        # foreground at once, without a second continue (it takes the job to
        # be running). Each time the picture comes back and the wait goes on.
        self.tty = os.open(self.pane_tty, os.O_RDWR | os.O_NOCTTY)
        try:
            self.keys("%s %s & echo $! > %s; fg" % (TAVIK, self.sample, self.pid_file), "Enter")
            self.at_the_wait()
            for attempt in range(5):
                with self.subTest(attempt=attempt):
                    self.keys("C-z")
                    self.wait_until(lambda: self.tavik_state() == "T", "Ctrl-Z did not stop tavik")
                    self.wait_until(lambda: self.screen() == (False, True), "the screen not given back at Ctrl-Z")
                    self.keys("bg; fg", "Enter")
                    self.at_the_wait()
            self.keys("Enter")
            self.wait_until(lambda: self.tavik_state() is None, "tavik did not end")
            self.wait_until(lambda: self.screen() == (False, True), "the screen not restored")
            self.assertIn("CompuServe", self.tmux("capture-pane", "-p", "-t", "t", "-S", "-100"))
        finally:
            os.close(self.tty)



class Files(MonitorTest):
    """Output files and held text on disks that fail: a full tmpfs (mounted
    in a namespace of the test's own), a kill during the last write
    (LD_PRELOAD), temporary folders that cannot be used."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.no_disk = why_not_in_namespace(MOUNT_A_DISK)
        cls.no_full_tmp = why_not_in_namespace(FILL_TMP)
        # Three MiB of dots, one for each stray byte before the terminator:
        # more than is held in memory.
        cls.dots = 3 << 20
        cls.stray = os.path.join(cls.dir.name, "stray.gif")
        with open(cls.stray, "wb") as f:
            f.write(cls.sample_bytes[:-1] + b"\0" * cls.dots + b";")

    def test_a_failed_screenshot_leaves_the_old_one(self):
        # A good PNG from an earlier run; then a run on a full disk, and a
        # run killed half way through writing it: the old file stays as it
        # was, and nothing else is left in its folder.
        if self.no_disk:
            self.skipTest(self.no_disk)
        with tempfile.TemporaryDirectory() as d:
            noise = os.path.join(d, "noise.gif")
            with open(noise, "wb") as f:
                f.write(noise_gif(320, 200))
            script = """
                mount -t tmpfs -o size=64k tmpfs {d}/disk
                {tavik} --monitor=none --screenshot={d}/disk/shot.png {sample} </dev/null >/dev/null
                cp {d}/disk/shot.png {d}/good.png
                cat /dev/zero >{d}/disk/fill 2>/dev/null || true
                status=0
                {tavik} --monitor=none --screenshot={d}/disk/shot.png {noise} </dev/null >/dev/null \
                    2>{d}/err.txt || status=$?
                echo $status >{d}/status.txt
                cmp -s {d}/disk/shot.png {d}/good.png && echo same >{d}/same.txt
                ls -A {d}/disk >{d}/files.txt
            """.format(d=d, tavik=TAVIK, sample=self.sample, noise=noise)
            os.mkdir(os.path.join(d, "disk"))
            in_namespace(script, check=True)
            with open(os.path.join(d, "status.txt")) as f:
                self.assertEqual(f.read().strip(), "2")
            with open(os.path.join(d, "err.txt")) as f:
                self.assertEqual(f.read(), "tavik: cannot write screenshot file %s/disk/shot.png: "
                                           "No space left on device\n" % d)
            self.assertTrue(os.path.exists(os.path.join(d, "same.txt")), "the old screenshot was changed")
            with open(os.path.join(d, "files.txt")) as f:
                self.assertEqual(f.read().split(), ["fill", "shot.png"])

    def test_killed_during_the_last_write(self):
        if not WRITE_FAULT:
            self.skipTest("no TAVIK_WRITE_FAULT")
        with tempfile.TemporaryDirectory() as d:
            d = os.path.realpath(d)
            shot = os.path.join(d, "shot.png")
            subprocess.run([TAVIK, "--monitor=none", "--screenshot=" + shot, self.sample],
                           stdin=subprocess.DEVNULL, capture_output=True, check=True)
            with open(shot, "rb") as f:
                good = f.read()
            env = dict(os.environ, LD_PRELOAD=WRITE_FAULT, TAVIK_KILL_AT_WRITE_IN=d,
                       ASAN_OPTIONS="verify_asan_link_order=0")
            killed = subprocess.run([TAVIK, "--monitor=none", "-x:0.5", "--screenshot=" + shot, self.sample],
                                    stdin=subprocess.DEVNULL, capture_output=True, env=env)
            self.assertEqual(killed.returncode, -signal.SIGKILL)
            with open(shot, "rb") as f:
                self.assertEqual(f.read(), good, "the old screenshot was changed")
            self.assertEqual(os.listdir(d), ["shot.png"])

    def run_with_spill_folders(self, end, tmp_full, extra_args=(), tmpdir="/nonexistent"):
        """A display run of the stray dots at a terminal, $TMPDIR unusable
        and, with tmp_full, /tmp a full disk of its own; ended at the wait
        by Enter or by SIGTERM. Its files live in the build folder: where
        that lies under /tmp, the run sees the real /tmp at /mnt, so that
        the program and its files stay in reach."""
        work = tempfile.mkdtemp(dir=os.getcwd())
        try:
            shutil.copy(self.stray, os.path.join(work, "stray.gif"))
            command = None
            seen = lambda path: path
            if tmp_full:
                seen = lambda path: "/mnt" + path[4:] if path == "/tmp" or path.startswith("/tmp/") else path
                command = [shutil.which("unshare"), "-rm", "sh", "-c",
                           FILL_TMP + ' && { cat /dev/zero >/tmp/fill 2>/dev/null; exec "$0" "$@"; }',
                           seen(TAVIK)]
            args = [*(a.format(work=seen(work)) for a in extra_args), os.path.join(seen(work), "stray.gif")]
            t = Terminal(args, extra_env={"TMPDIR": tmpdir}, command=command)
            at_the_wait(t)
            if end == "Enter":
                t.send(b"\r")
            else:
                os.kill(t.pid, signal.SIGTERM)
            status = t.wait(timeout=60)
            self.assert_restored(t)
            return status, t
        finally:
            shutil.rmtree(work)

    def test_held_text_falls_back_to_other_folders(self):
        # $TMPDIR unusable: the spill goes to /tmp; /tmp full as well: to
        # the output files' folder. Nothing is lost, at Enter as at a
        # signal.
        for end in ["Enter", "SIGTERM"]:
            for tmp_full, extra in [(False, ()), (True, ("--vram={work}/v.bin",))]:
                with self.subTest(end=end, tmp_full=tmp_full):
                    if tmp_full and self.no_full_tmp:
                        self.skipTest(self.no_full_tmp)
                    status, t = self.run_with_spill_folders(end, tmp_full, extra)
                    if end == "Enter":
                        self.assertEqual(os.WEXITSTATUS(status), 0)
                    else:
                        self.assertEqual(os.WTERMSIG(status), signal.SIGTERM)
                    after, report = after_picture(t)
                    self.assertIsNone(report)
                    self.assertNotIn(b"lost", after)
                    self.assertTrue(after.startswith(b"." * self.dots), after[-200:])

    def test_held_text_no_folder_can_keep_is_reported_at_every_way_out(self):
        # No folder at all: what did not fit in memory is lost, and said so
        # at the end of the run (status 2) and at a signal alike.
        lost = b"tavik: text written while the picture was up is lost: No space left on device\n"
        if self.no_full_tmp:
            self.skipTest(self.no_full_tmp)
        for end in ["Enter", "SIGTERM"]:
            with self.subTest(end=end):
                status, t = self.run_with_spill_folders(end, tmp_full=True)
                if end == "Enter":
                    self.assertEqual(os.WEXITSTATUS(status), 2)
                else:
                    self.assertEqual(os.WTERMSIG(status), signal.SIGTERM)
                self.assertIn(lost, t.text())
                self.assertLess(t.text().count(b"."), self.dots)


class Terminals(MonitorTest):
    """Terminals of every kind: found in raw mode or with Enter or Ctrl-C
    turned off, locales that are not UTF-8, NO_COLOR, a terminal that claims
    an absurd pixel size."""

    def test_enter_and_ctrl_c_whatever_mode_the_terminal_was_found_in(self):
        # At the picture and at the wait Enter (CR) is a line end and Ctrl-C
        # the interrupt, whatever the terminal was set to (stty raw -echo;
        # tavik pic.gif); at the end the terminal is as it was found.
        INT = signal.SIGINT
        cases = [
            (["raw", "-echo"], "at the wait", b"\r", 0),
            (["raw", "-echo"], "at the wait", b"\x03", -INT),
            (["raw", "-echo"], "while drawing", b"\x03", -INT),
            (["-icrnl"], "at the wait", b"\r", 0),
            (["igncr"], "at the wait", b"\r", 0),
            (["-isig"], "at the wait", b"\x03", -INT),
            (["intr", "undef"], "while drawing", b"\x03", -INT),
        ]
        for stty, when, key, ended in cases:
            with self.subTest(stty=stty, when=when, key=key), tempfile.TemporaryDirectory() as d:
                fifo = Fifo(d)
                t = Terminal([fifo.path], stty=stty)
                try:
                    bring_to(t, fifo, self.sample_bytes, when)
                    t.send(key)
                    status = t.wait()
                finally:
                    fifo.close()
                if ended < 0:
                    self.assertTrue(os.WIFSIGNALED(status), status)
                    self.assertEqual(os.WTERMSIG(status), -ended)
                else:
                    self.assertTrue(os.WIFEXITED(status), status)
                    self.assertEqual(os.WEXITSTATUS(status), ended)
                self.assert_restored(t)

    def picture_bytes(self, t):
        text = t.output
        return text[text.index(ENTER_ALT):text.rindex(LEAVE_ALT)]

    def test_symbols_follow_the_locale(self):
        # Block symbols are UTF-8: a terminal of another character set (the
        # C locale, ISO-8859-1) gets ASCII ones, as does --monitor-format=ascii.
        cases = [
            ({"LC_ALL": "C"}, ["--monitor-colors=none"], "vt100", True),
            ({"LANG": "C"}, [], "xterm-256color", True),
            ({"LANG": "en_US.ISO-8859-1"}, [], "xterm-256color", True),
            ({"LC_ALL": "C.UTF-8"}, ["--monitor-format=ascii"], "xterm-256color", True),
            ({"LC_CTYPE": "C.UTF-8", "LANG": "C"}, [], "xterm-256color", False),
            ({"LANG": "en_US.UTF-8"}, [], "vt100", False),
        ]
        for env, options, term, ascii in cases:
            with self.subTest(env=env, options=options, term=term):
                t = Terminal(options + [self.sample], term=term, extra_env=env)
                at_the_wait(t)
                t.send(b"\r")
                self.assertEqual(os.WEXITSTATUS(t.wait()), 0)
                self.assert_restored(t)
                picture = self.picture_bytes(t)
                if ascii:
                    self.assertFalse(any(b >= 0x80 for b in picture), "bytes beyond ASCII")
                    visible = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", picture)
                    self.assertGreater(len(visible.strip()), 500, "no picture")
                else:
                    self.assertGreater(symbol_cells(picture), 100, "no picture in block symbols")

    def test_no_color(self):
        # NO_COLOR set and not empty: no colour unless the option asks.
        for env, colors, kinds in [
            ({"NO_COLOR": "1"}, "auto", set()),
            ({"NO_COLOR": ""}, "auto", {"256"}),
            ({}, "auto", {"256"}),
            ({"NO_COLOR": "1"}, "16", {"16"}),
        ]:
            with self.subTest(env=env, colors=colors):
                t = Terminal(["--monitor-colors=" + colors, self.unterminated], term="vt100", extra_env=env)
                t.wait()
                self.assert_restored(t)
                self.assertGreater(symbol_cells(t.output), 100, "no picture in symbols")
                self.assertEqual(colour_kinds(t.output), kinds)

    def test_a_terminal_that_claims_a_huge_pixel_size(self):
        # One cell of 65535 x 65535 pixels: the sixel image is bounded, the
        # run quick, and a limit on memory does not end it.
        sanitized = b"__asan_init" in open(TAVIK, "rb").read()
        cases = [("no limit", None)]
        if not sanitized:  # AddressSanitizer reserves more address space than any such limit
            cases.append(("1 GiB of address space", [(resource.RLIMIT_AS, 1 << 30)]))
        for name, limits in cases:
            with self.subTest(case=name):
                started = time.monotonic()
                t = Terminal(["--monitor-format=sixel", self.unterminated], size=(1, 1, 65535, 65535),
                             limits=limits)
                status = t.wait(timeout=60)
                self.assertLess(time.monotonic() - started, 20)
                self.assertTrue(os.WIFEXITED(status), status)
                self.assertEqual(os.WEXITSTATUS(status), 0)
                self.assert_restored(t)
                sizes = [(int(w), int(h)) for w, h in re.findall(rb'"1;1;(\d+);(\d+)', t.output)]
                self.assertTrue(sizes, "no sixel image")
                for w, h in sizes:
                    self.assertLessEqual(max(w, h), 4096)


if __name__ == "__main__":
    unittest.main()
