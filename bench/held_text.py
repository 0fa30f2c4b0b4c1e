#!/usr/bin/env python3
"""What text written while the picture is up costs in memory. A display run
of the project's sample picture at a pseudo-terminal (read as fast as it
fills, by wc), standard input /dev/null, with MEGABYTES million stray bytes
before its terminator: one dot each, all of it held until the picture
closes. Against the same run without them, the peak resident memory of each
(from the kernel's accounting of the finished process) and the difference.

    held_text.py TAVIK MAKE_SAMPLE [--megabytes=N] [--limit=KIB]

Exits 1 when the held text adds LIMIT KiB or more (default 4096): it is
held in memory up to 1 MiB and the rest waits in a temporary file."""

import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import termios
import time


def run_once(tavik, picture):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 800, 480))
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
            os.execve(tavik, [tavik, picture], {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                                "TERM": "xterm-256color"})
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - started
    os.close(slave)
    received = int(drain.communicate()[0].split()[0] or 0)
    os.close(master)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit("tavik failed on %s: status %r" % (picture, status))
    return usage.ru_maxrss, received, elapsed


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    if len(args) != 2:
        raise SystemExit(__doc__)
    tavik, make_sample = args
    megabytes = int(options.get("megabytes", "100"))
    limit = int(options.get("limit", "4096"))
    with tempfile.TemporaryDirectory() as folder:
        sample = os.path.join(folder, "sample.gif")
        subprocess.run([make_sample, sample], check=True)
        with open(sample, "rb") as f:
            picture = f.read()
        stray = os.path.join(folder, "stray.gif")
        with open(stray, "wb") as f:
            f.write(picture[:-1])
            for _ in range(megabytes):
                f.write(b"\0" * 1000000)
            f.write(b";")
        print("%-28s %16s %14s %9s" % ("run", "peak RSS (KiB)", "bytes out", "seconds"))
        peaks = []
        for name, path in [("sample", sample), ("sample + %d MB held" % megabytes, stray)]:
            peak, received, elapsed = run_once(tavik, path)
            peaks.append(peak)
            print("%-28s %16d %14d %9.2f" % (name, peak, received, elapsed))
    added = peaks[1] - peaks[0]
    print("held text adds %d KiB (limit %d KiB)" % (added, limit))
    return 1 if added >= limit else 0


if __name__ == "__main__":
    sys.exit(main())
