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

import os
import subprocess
import sys
import tempfile

from monitor_bench import run_once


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
            elapsed, received, peak = run_once(tavik, [path], "auto", "xterm-256color", (24, 80, 800, 480))
            peaks.append(peak)
            print("%-28s %16d %14d %9.2f" % (name, peak, received, elapsed))
    added = peaks[1] - peaks[0]
    print("held text adds %d KiB (limit %d KiB)" % (added, limit))
    return 1 if added >= limit else 0


if __name__ == "__main__":
    sys.exit(main())
