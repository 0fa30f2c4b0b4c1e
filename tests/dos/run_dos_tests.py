#!/usr/bin/env python3
"""Runs TAVIK.COM under DOSBox (machine=hercules, headless) and the Linux build
on the same pictures and arguments, and compares what each run left behind:
standard output byte for byte (DOS line ends turned into LF), the exit status
and the 64 KiB of video memory at segment B000h (on DOS read out by
VRAMDUMP.COM, on Linux written by --vram). The pictures are the hand-made
ones of make_dos_cases and the corpus. What only DOS does (TAVIK /?, and a
PC with a colour card and no Hercules card: machine=cga, where the picture
is refused and print mode runs) is checked against what it must print.

All cases of a machine run in one DOSBox launch: one batch file runs each
case with its standard input and output redirected, notes the exit status
with IF ERRORLEVEL, dumps the card's memory and clears it for the next case.

With --floppy IMAGE --sample PICTURE, the floppy image is mounted as drive
A: instead (IMGMOUNT) and the viewer is run from it on its sample picture,
against the Linux build on PICTURE.

Exit status 0 when every case agrees, 1 when one does not, 77 (skipped) when
DOSBox cannot start at all on this machine."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


class Case:
    """One run: the Linux argument list, the same command tail as typed at
    the DOS prompt, and standard input (written with CR LF line ends for DOS
    unless crlf is off)."""

    def __init__(self, label, args, stdin=b"", tail=None, crlf=True, want=None, drive=None):
        self.label = label
        self.args = args
        self.stdin = stdin
        self.tail = tail if tail is not None else " ".join(args)
        self.crlf = crlf
        # A DOS-only case: want(stdout, status) gives its problems, and its
        # video memory must be untouched (all zero).
        self.want = want
        self.drive = drive  # the drive the viewer runs from (the floppy's)


NOTICE = (b"\r\n\t     GIF and 'Graphics Interchange Format'\r\n"
          b"\tare trademarks (tm) of CompuServe Incorporated,\r\n"
          b"\t            an H&R Block Company.\r\n")
NO_CARD = b"TAVIK ABORT - no Hercules card found.\r\n" + NOTICE


def usage(out, status):
    """TAVIK /?: the switches, each with what it does, status 0, no notice."""
    problems = []
    lines = out.split(b"\r\n")
    if not lines[0].startswith(b"Shows a GIF87a picture"):
        problems.append("the usage does not begin by saying what the program does: %r" % lines[0])
    if b"TAVIK [-p] [-c] [-x:factor] [-y:factor] [[drive:][path]filename]" not in lines:
        problems.append("no syntax line")
    for switch in (b"-p", b"-c", b"-x:factor", b"-y:factor", b"filename"):
        if not any(l.startswith(b"  " + switch + b" ") for l in lines):
            problems.append("no line for %s" % switch.decode())
    if b"trademarks" in out:
        problems.append("the trademark notice")
    if status != 0:
        problems.append("exit status %d" % status)
    return problems


def exactly(text, wanted_status):
    def check(out, status):
        problems = []
        if out != text:
            problems.append("standard output:\n  got:    %r\n  wanted: %r" % (out[:400], text[:400]))
        if status != wanted_status:
            problems.append("exit status %d, wanted %d" % (status, wanted_status))
        return problems
    return check


def usage_cases():
    return [
        Case("usage", [], tail="/?", want=usage),
        Case("usage among other arguments", [], tail="-p /? GRAD.GIF", want=usage),
    ]


def cga_cases():
    """A PC with a colour card only: a picture is refused before any port of
    the card is written, print mode needs no card."""
    return [
        Case("no Hercules card", [], tail="GRAD.GIF", want=exactly(NO_CARD, 1)),
        Case("no Hercules card, no name: no prompt", [], tail="", want=exactly(NO_CARD, 1)),
        Case("no Hercules card, print mode", ["-p", "GRAD.GIF"], b"\n"),
        Case("no Hercules card, usage", [], tail="/?", want=usage),
    ]


def crafted_cases():
    long_name = "A" * 76 + ".GIF"   # 80 characters: more than DOS holds
    fitting_name = "B" * 75 + ".GIF"  # 79 characters: fits, does not exist
    return [
        Case("print mode, terminator", ["-p", "GRAD.GIF"], b"\n"),
        Case("print mode with the colour listing, no terminator", ["-c", "-p", "MULTI.GIF"]),
        Case("full page, terminator, empty input", ["GRAD.GIF"]),
        Case("full page, terminator, Enter", ["GRAD.GIF"], b"\n"),
        Case("full page without terminator", ["GRADNT.GIF"]),
        Case("key waiting at the first row end", ["GRADNT.GIF"], b"k"),
        Case("colour listing in display mode", ["-c", "MULTI.GIF"]),
        Case("two images, local map, interlaced, stray bytes", ["MULTI.GIF"]),
        Case("scaled up and down", ["MULTI.GIF", "-x:1.5", "-y=0.75"]),
        Case("scaled with an exponent, negative", ["-x:2.5e0", "-y:-1", "MULTI.GIF"]),
        Case("scaled by huge factors", ["-x:1e10", "GRAD.GIF"]),
        Case("factor beyond binary32", ["-y:1e39", "GRADNT.GIF"]),
        # Exponents whose sum with the point does not fit 16 bits.
        Case("exponent beyond 16 bits", ["-x:1e65536", "GRAD.GIF"]),
        Case("negative exponent beyond 16 bits", ["-y:1e-65535", "MULTI.GIF"]),
        Case("factor rounding in the last place", ["-x:0.3333333333333333333333", "-y:1.0000000596046448", "GRADNT.GIF"]),
        Case("factors 0: -x2 and a bare -y", ["-x2", "-y", "MULTI.GIF"]),
        Case("factor with D exponent and stray text", ["-xx3d-1junk", "-y:.5", "MULTI.GIF"]),
        Case("quoted factor with a leading blank", ["-y: 0.5", "MULTI.GIF"], tail='"-y: 0.5" MULTI.GIF'),
        Case("quoted stretches in a name", ["MULTI.GIF"], tail='MU"LTI".GIF'),
        Case("quotes that add nothing to a switch", ["-p", "STRAY.GIF"], b"\n", tail='-p"" STRAY.GIF'),
        Case("tabs between arguments", ["-p", "STRAY.GIF"], b"\n", tail="-p\tSTRAY.GIF"),
        Case("the last name wins", ["NOFILE.GIF", "STRAY.GIF", "-p"], b"x"),
        Case("an empty quoted name brings the prompt", ["GRAD.GIF", ""], b"MULTI.GIF\n", tail='GRAD.GIF ""'),
        Case("prompt, a name typed", [], b"GRADNT.GIF\n"),
        Case("prompt, LF alone ends the line", [], b"STRAY.GIF\n", crlf=False),
        Case("prompt, an empty line", [], b"\n"),
        Case("prompt, input at its end", []),
        Case("prompt, a name longer than the buffer", [], b"C" * 100 + b".GIF\n"),
        Case("prompt, a zero byte in the line refuses the name", ["-p"], b"GRADNT.GIF\0X\n"),
        Case("a name longer than the buffer", [long_name]),
        Case("a name that fits but does not exist", [fitting_name]),
        Case("no such file", ["NOFILE.GIF"]),
        Case("wildcards are not expanded", ["-p", "GRAD*.GIF"]),
        Case("a wildcard that one file would match", ["GRADN?.GIF"]),
        Case("a folder", ["-p", "SUB"]),
        Case("a path through a folder", ["-p", "SUB/../STRAY.GIF"], b"\n"),
        Case("switches that are names", ["-P", "-X:2"]),
        Case("stray bytes between blocks", ["-p", "STRAY.GIF"], b"\n"),
        Case("stray bytes, display mode", ["STRAY.GIF"]),
        Case("extension block", ["-p", "EXT.GIF"]),
        Case("extension block, display mode", ["EXT.GIF"]),
        Case("wrong signature", ["BADSIG.GIF"]),
        Case("wrong signature, print mode", ["-p", "BADSIG.GIF"]),
        Case("bad code", ["BADCODE.GIF"]),
        Case("bad code, print mode", ["-p", "BADCODE.GIF"]),
        Case("header only", ["HDRONLY.GIF"]),
        Case("file ends in the global map", ["-c", "SHORTMAP.GIF"]),
        Case("codes after the end code, print mode", ["-p", "AFTEREND.GIF"]),
        Case("codes after the end code", ["AFTEREND.GIF"]),
        # Images side by side, lines drawn again to the right of where an
        # image before them ended.
        Case("codes after the end code, scaled", ["-x:0.7", "-y:1.6", "AFTEREND.GIF"]),
        Case("a full table, print mode", ["-p", "FULL.GIF"]),
        Case("a full table", ["FULL.GIF"]),
        Case("a full table, scaled", ["-x:0.7", "-y:1.6", "FULL.GIF"]),
        Case("strings across row ends, a full table", ["NARROW.GIF"]),
        Case("strings across row ends, print mode", ["-p", "NARROW.GIF"]),
        Case("the code of the entry it completes, then one past it", ["BADNEXT.GIF"]),
        Case("one past the next entry, print mode", ["-p", "BADNEXT.GIF"]),
        Case("after a clear code, an entry of the table before", ["BADSTALE.GIF"]),
        Case("rows far wider than the page, scaled", ["-x:0.5", "WIDE.GIF"]),
        Case("rows far wider than the page", ["WIDE.GIF"]),
        Case("rows past 65535 back onto the page", ["WRAP.GIF"]),
        Case("rows past 65535 back onto the page, scaled", ["-x:0.7", "-y:1.6", "WRAP.GIF"]),
    ]


def corpus_cases(corpus, folder):
    """Each corpus picture under a short name (C001.GIF, ...), run in print
    mode with the colour listing, in display mode, and scaled."""
    cases = []
    files = []
    for sub in ("", "87a"):
        d = os.path.join(corpus, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, n) for n in sorted(os.listdir(d)) if n.lower().endswith(".gif")]
    for i, path in enumerate(files, 1):
        name = "C%03d.GIF" % i
        shutil.copyfile(path, os.path.join(folder, name))
        shown = os.path.relpath(path, corpus)
        cases.append(Case(shown + " print mode", ["-p", "-c", name]))
        cases.append(Case(shown + " display", [name]))
        cases.append(Case(shown + " scaled", ["-x:0.6", "-y:0.5", name]))
    return cases


def batch_lines(k, case, card=True):
    n = "%03d" % k
    run = ["TAVIK %s >O%s.TXT <I%s.TXT" % (case.tail, n, n)]
    if case.drive:
        run = [case.drive + ":", "TAVIK %s >C:\\O%s.TXT <C:\\I%s.TXT" % (case.tail, n, n), "C:"]
    return run + [
        # DOSBox's shell opens the redirection of an IF line even when the
        # condition is false, so each answer goes to a file of its own: a
        # status of 1 or more leaves text in A, 2 or more in B.
        "IF ERRORLEVEL 1 ECHO 1 >A%s.TXT" % n,
        "IF ERRORLEVEL 2 ECHO 2 >B%s.TXT" % n,
    ] + (["VRAMDUMP V%s.BIN" % n, "VRAMDUMP -z"] if card else [])


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def dos_status(folder, n):
    a = read(os.path.join(folder, "A%s.TXT" % n)) or b""
    b = read(os.path.join(folder, "B%s.TXT" % n)) or b""
    return 2 if b.strip() else 1 if a.strip() else 0


def run_dosbox(dosbox, folder, work, timeout, machine="hercules", floppy=None):
    config = os.path.join(work, "dosbox.conf")
    mount = 'imgmount a "%s" -t floppy\n' % floppy if floppy else ""
    with open(config, "w") as f:
        f.write("""[sdl]
fullscreen=false
output=surface
[dosbox]
machine=%s
memsize=4
[render]
frameskip=10
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=false
ems=false
umb=false
[autoexec]
%smount c "%s"
c:
call RUN.BAT
exit
""" % (machine, mount, folder))
    env = dict(os.environ)
    env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    started = time.monotonic()
    try:
        p = subprocess.run([dosbox, "-conf", config], cwd=work, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        log = p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        log = (e.stdout or b"").decode(errors="replace") + "\n(DOSBox stopped after %d s)" % timeout
    except OSError as e:
        log = str(e)
    return log, time.monotonic() - started


def run_linux(tavik, folder, work, k, case):
    # Standard input comes from a file, as on DOS: through a pipe, written
    # only once the process runs, a byte could arrive after the key test at
    # the first row end had already found nothing waiting.
    vram = os.path.join(work, "linux%03d.bin" % k)
    keys = os.path.join(work, "linux%03d.in" % k)
    with open(keys, "wb") as f:
        f.write(case.stdin)
    with open(keys, "rb") as stdin:
        p = subprocess.run([tavik, "--monitor=none", "--vram=" + vram] + case.args, cwd=folder,
                           stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout, read(vram)


def describe_vram_difference(a, b):
    if a is None or len(a) != 65536:
        return "DOS dump missing or short (%s bytes)" % (None if a is None else len(a))
    diffs = [i for i in range(65536) if a[i] != b[i]]
    return "%d bytes differ, first at %04Xh (DOS %02x, Linux %02x)" % (len(diffs), diffs[0], a[diffs[0]], b[diffs[0]])


def run_machine(opts, dosbox, work, name, machine, cases, prepare, card=True, floppy=None):
    """One DOSBox launch: the cases run in a folder of their own, which
    prepare(folder) fills, against the Linux build or what they want.
    Returns the number of cases that fail, or None when DOSBox did not
    start."""
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(opts.com, os.path.join(folder, "TAVIK.COM"))
    shutil.copyfile(opts.vramdump, os.path.join(folder, "VRAMDUMP.COM"))
    prepare(folder)
    lines = ["@ECHO OFF", "ECHO started >STARTED.TXT"] + (["VRAMDUMP -z"] if card else [])
    for k, case in enumerate(cases, 1):
        stdin = case.stdin.replace(b"\n", b"\r\n") if case.crlf else case.stdin
        with open(os.path.join(folder, "I%03d.TXT" % k), "wb") as f:
            f.write(stdin)
        lines += batch_lines(k, case, card)
    with open(os.path.join(folder, "RUN.BAT"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))

    # The Linux runs first: they read the same folder before DOS writes into it.
    linux = [run_linux(opts.tavik, folder, work, k, c) if c.want is None else None
             for k, c in enumerate(cases, 1)]

    log, seconds = run_dosbox(dosbox, folder, work, opts.timeout, machine, floppy)
    if read(os.path.join(folder, "STARTED.TXT")) is None:
        print("SKIPPED: DOSBox did not start here. Its output:\n" + log)
        return None
    print("DOSBox (machine=%s) ran %d cases in %.1f s" % (machine, len(cases), seconds))

    failures = 0
    for k, case in enumerate(cases, 1):
        n = "%03d" % k
        problems = []
        dos_out = read(os.path.join(folder, "O%s.TXT" % n))
        dos_vram = read(os.path.join(folder, "V%s.BIN" % n)) if card else b""
        if dos_out is None or dos_vram is None:
            problems.append("did not finish under DOSBox")
        elif case.want is not None:
            problems += case.want(dos_out, dos_status(folder, n))
            if card and dos_vram != bytes(65536):
                problems.append("video memory: " + describe_vram_difference(dos_vram, bytes(65536)))
        else:
            status, out, vram = linux[k - 1]
            text = dos_out.replace(b"\r\n", b"\n")
            if text != out:
                problems.append("standard output differs:\n  DOS:   %r\n  Linux: %r" % (text[:400], out[:400]))
            if b"\n" in dos_out.replace(b"\r\n", b""):
                problems.append("a line end without CR on DOS")
            s = dos_status(folder, n)
            if s != status:
                problems.append("exit status DOS %d, Linux %d" % (s, status))
            if card and dos_vram != vram:
                problems.append("video memory: " + describe_vram_difference(dos_vram, vram))
        if problems:
            failures += 1
            print("FAIL %s (machine=%s): TAVIK %s\n  %s" % (n, machine, case.tail, "\n  ".join(problems)))
            print("  (%s)" % case.label)
    if failures:
        print("%d of %d cases differ" % (failures, len(cases)))
        log = "\n".join(l for l in log.splitlines() if not l.startswith("SHELL:Redirect"))
        print("DOSBox output (end):\n" + log[-2000:])
    else:
        print("all %d cases agree" % len(cases))
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tavik", required=True, help="the Linux build")
    ap.add_argument("--com", required=True, help="TAVIK.COM")
    ap.add_argument("--vramdump", required=True, help="VRAMDUMP.COM")
    ap.add_argument("--make-cases", help="the program that writes the hand-made pictures")
    ap.add_argument("--corpus", help="folder of corpus pictures")
    ap.add_argument("--floppy", help="the floppy image: run the viewer from it, on its SAMPLE.GIF")
    ap.add_argument("--sample", help="the sample picture the floppy image holds, for the Linux runs")
    ap.add_argument("--dosbox", default="dosbox")
    ap.add_argument("--timeout", type=int, default=300, help="seconds DOSBox may take")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    opts = ap.parse_args()
    if opts.floppy and not opts.sample or not opts.floppy and not (opts.make_cases and opts.corpus):
        ap.error("give --make-cases and --corpus, or --floppy and --sample")
    for name in ("tavik", "com", "vramdump", "make_cases", "floppy", "sample"):
        if getattr(opts, name):
            setattr(opts, name, os.path.abspath(getattr(opts, name)))

    dosbox = shutil.which(opts.dosbox)
    if not dosbox:
        print("SKIPPED: %s not found" % opts.dosbox)
        return SKIPPED

    work = tempfile.mkdtemp(prefix="tavik-dos-")
    try:
        if opts.floppy:
            def with_sample(folder):
                shutil.copyfile(opts.sample, os.path.join(folder, "SAMPLE.GIF"))
            cases = [Case("the sample, from the floppy", ["SAMPLE.GIF"], drive="A"),
                     Case("the sample in print mode, from the floppy", ["-p", "-c", "SAMPLE.GIF"], b"\n",
                          drive="A")]
            results = [run_machine(opts, dosbox, work, "floppy", "hercules", cases, with_sample,
                                   floppy=opts.floppy)]
        else:
            def hercules(folder):
                subprocess.run([opts.make_cases, folder], check=True)
                os.mkdir(os.path.join(folder, "SUB"))
            os.mkdir(os.path.join(work, "hercules"))
            cases = crafted_cases() + usage_cases() + corpus_cases(opts.corpus, os.path.join(work, "hercules"))
            results = [run_machine(opts, dosbox, work, "hercules", "hercules", cases, hercules)]
            if results[0] is not None:
                def cga(folder):
                    subprocess.run([opts.make_cases, folder], check=True)
                results.append(run_machine(opts, dosbox, work, "cga", "cga", cga_cases(), cga, card=False))
        if None in results:
            return SKIPPED
        return 1 if any(results) else 0
    finally:
        if opts.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
