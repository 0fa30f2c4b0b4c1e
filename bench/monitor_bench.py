#!/usr/bin/env python3
"""What the terminal monitor costs a display run: the same picture shown with
--monitor=none and with the terminal monitor, standard output a
pseudo-terminal that is read as fast as it fills (by wc), standard input /dev/null
(the wait at the terminator ends at once). Runs alternate between the cases;
the median wall time of each is reported, and the monitor's share over none.

    monitor_bench.py TAVIK PICTURE [VIEWER SWITCHES] [--runs=N] [--limit=PERCENT]

Exits 1 when a terminal case adds more than the limit (default 10%)."""

import fcntl
import os
import statistics
import subprocess
import struct
import sys
import termios
import time


def run_once(tavik, viewer_args, monitor, term, size):
    """One display run at a pseudo-terminal of size (rows, columns, pixels
    across, pixels down): its wall time, the bytes it sent to the terminal
    and its peak resident memory in KiB."""
    master, slave = os.openpty()
    rows, cols, xpixels, ypixels = size
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpixels, ypixels))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": term}
    # The terminal's side: wc reads the pseudo-terminal as fast as a
    # terminal emulator would (a reader in Python would be the bottleneck).
    drain = subprocess.Popen(["wc", "-c"], stdin=master, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    started = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            null = os.open("/dev/null", os.O_RDONLY)
            os.dup2(null, 0)
            os.dup2(slave, 1)
            os.dup2(slave, 2)
            os.execve(tavik, [tavik, "--monitor=" + monitor] + viewer_args, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - started
    os.close(slave)  # the last writer gone: the reader sees the end
    received = int(drain.communicate()[0].split()[0] or 0)
    os.close(master)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit("tavik failed on %s: status %r" % (viewer_args, status))
    return elapsed, received, usage.ru_maxrss


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    if len(args) < 2:
        raise SystemExit(__doc__)
    tavik, viewer_args = args[0], args[1:]
    runs = int(options.get("runs", "15"))
    limit = float(options.get("limit", "10"))
    small, large = (24, 80, 800, 480), (60, 200, 2000, 1200)
    cases = [
        ("none", "none", "xterm-256color", small),
        ("symbols 80x24", "terminal", "xterm-256color", small),
        ("symbols 200x60", "terminal", "xterm-256color", large),
        ("sixel 80x24", "terminal", "foot", small),
        ("kitty 80x24", "terminal", "xterm-kitty", small),
    ]
    times = {name: [] for name, *_ in cases}
    sent = {}
    for _ in range(runs):
        for name, monitor, term, size in cases:
            elapsed, received, _ = run_once(tavik, viewer_args, monitor, term, size)
            times[name].append(elapsed)
            sent[name] = received
    # The fastest run is the one least disturbed by the rest of the machine;
    # the median shows the spread. The limit applies to the fastest.
    base_min, base_median = min(times["none"]), statistics.median(times["none"])
    print("%-16s %9s %9s %11s %9s %12s" % ("monitor", "fastest", "added", "median", "added", "bytes out"))
    worst = 0.0
    for name, *_ in cases:
        fastest, median = min(times[name]), statistics.median(times[name])
        added_min = (fastest - base_min) / base_min * 100.0
        added_median = (median - base_median) / base_median * 100.0
        if name != "none":
            worst = max(worst, added_min)
        print("%-16s %6.1f ms %8.1f%% %8.1f ms %8.1f%% %12d"
              % (name, fastest * 1000.0, added_min, median * 1000.0, added_median, sent[name]))
    print("largest addition to the fastest run: %.1f%% (limit %.0f%%)" % (worst, limit))
    return 1 if worst > limit else 0


if __name__ == "__main__":
    sys.exit(main())
