"""An IBM PC with an 8088 at 4.77 MHz, DOS and a Hercules card, that runs
TAVIK.COM under the Unicorn emulator (Debian: python3-unicorn) and counts
its clocks by the project's own model of the 8088; the benchmark
(bench/xt_clocks) and the DOS tests (tests/dos/) use it.

  timing.py    what each instruction costs (Intel's 8088 timings)
  clock.py     the clocks of a run: the bus, the prefetch queue, refresh
  machine.py   the PC: memory, DOS's services on the host's files, the
               card's ports and memory, Ctrl-C; one .COM program a run
  linux.py     the same run by the Linux build, and what differs
  link_map.py  where each function of the program begins (the profile)"""

try:
    import unicorn  # noqa: F401
except ImportError:
    # Debian installs python3-unicorn for its own interpreter; another one
    # first on PATH (a pyenv, a virtual environment) does not look there.
    import sys
    sys.path.append("/usr/lib/python3/dist-packages")
    import unicorn  # noqa: F401
