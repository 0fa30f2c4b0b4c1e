#!/usr/bin/env python3
"""The configuration without a tool the DOS programs need: it must go on,
say in one line why they are left out, and leave out their tests and their
target, but keep the check that the core compiles alone as 16-bit code
(freestanding.*). Each case configures the project afresh in a folder of
its own: an Open Watcom folder that holds none, one whose tools do not run
here, and no GNU objdump.

  left_out_test.py --cmake CMAKE --source DIR

Exit status 0 when every case is so, 1 otherwise."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LEFT_OUT = "-- The DOS programs are left out: "


def configure(cmake, source, build, options):
    env = dict(os.environ)
    env.pop("WATCOM", None)
    p = subprocess.run([cmake, "-S", source, "-B", build, "-DTAVIK_BUILD_WEB=OFF"] + options,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    return p.returncode, p.stdout


def problems_of(cmake, source, build, options, reason):
    status, output = configure(cmake, source, build, options)
    if status != 0:
        return ["the configuration failed:\n" + output[-1500:]]
    problems = []
    lines = [l for l in output.splitlines() if l.startswith(LEFT_OUT)]
    if len(lines) != 1 or reason not in lines[0]:
        problems.append("the lines that say so: %r (wanted one that says %r)" % (lines, reason))
    ctest = os.path.join(os.path.dirname(cmake), "ctest")
    listed = subprocess.run([ctest if os.path.exists(ctest) else "ctest", "-N"], cwd=build,
                            stdout=subprocess.PIPE, text=True).stdout
    tests = re.findall(r"Test +#\d+: (\S+)", listed)
    if not any(t.startswith("freestanding.") for t in tests):
        problems.append("no freestanding.* test")
    dos = [t for t in tests if t.startswith("dos.")]
    if dos:
        problems.append("DOS tests still there: %s" % ", ".join(dos))
    targets = subprocess.run([cmake, "--build", build, "--target", "help"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
    if any(l.split()[-1] == "dos" for l in targets.splitlines() if l.strip()):
        problems.append("the target dos is still there")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--source", required=True)
    opts = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tavik-left-out-")
    try:
        empty = os.path.join(work, "empty-watcom")
        os.mkdir(empty)
        # A Watcom laid out as its releases are, whose tools fail to run.
        broken = os.path.join(work, "broken-watcom")
        for folder in ("binl64", "h", os.path.join("lib286", "dos")):
            os.makedirs(os.path.join(broken, folder))
        for tool in ("wpp", "wasm", "wlink"):
            path = os.path.join(broken, "binl64", tool)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 1\n")
            os.chmod(path, 0o755)
        for name in (os.path.join("h", "stdint.h"), os.path.join("lib286", "dos", "clibs.lib")):
            open(os.path.join(broken, name), "w").close()
        cases = [
            ("a folder that holds no Open Watcom", ["-DTAVIK_WATCOM=" + empty], "holds no Open Watcom"),
            ("an Open Watcom that does not run here", ["-DTAVIK_WATCOM=" + broken], "does not run here"),
            ("no GNU objdump", ["-DTAVIK_OBJDUMP=" + os.path.join(work, "none", "objdump")], "no GNU objdump"),
        ]
        failures = 0
        for k, (label, options, reason) in enumerate(cases):
            problems = problems_of(opts.cmake, opts.source, os.path.join(work, "build%d" % k), options, reason)
            failures += bool(problems)
            print("%s %s" % ("FAIL" if problems else "ok  ", label))
            for problem in problems:
                print("  " + problem)
        print("%d passed, %d failed" % (len(cases) - failures, failures))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
