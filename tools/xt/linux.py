"""The same run by the Linux build, and what differs: standard output (DOS
line ends turned into LF), the exit status, the 64 KiB of video memory and
every port write must be equal, so that the emulated PC is a third machine
besides DOSBox and Linux.

In: the Linux build, the arguments, standard input and folder of a run, and
the emulated run's Result (machine.py). Out: the problems, one line each."""

import os
import subprocess


class LinuxResult:
    def __init__(self, status, stdout, vram, ports):
        self.status = status
        self.stdout = stdout
        self.vram = vram
        self.ports = ports


def run_linux(tavik, args, stdin, folder, work):
    """Runs the Linux build in folder, its files written into work."""
    vram = os.path.join(work, "linux.vram")
    ports = os.path.join(work, "linux.ports")
    keys = os.path.join(work, "linux.in")
    with open(keys, "wb") as f:
        f.write(stdin)
    for path in (vram, ports):
        if os.path.exists(path):
            os.remove(path)
    with open(keys, "rb") as f:
        p = subprocess.run([tavik, "--monitor=none", "--vram=" + vram, "--port-log=" + ports] + list(args),
                           cwd=folder, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    with open(vram, "rb") as f:
        vram_bytes = f.read()
    with open(ports) as f:
        port_list = [tuple(int(x, 16) for x in line.split()) for line in f if line.strip()]
    return LinuxResult(p.returncode, p.stdout, vram_bytes, port_list)


def differences(dos, linux):
    """What differs between the emulator's run and the Linux build's."""
    problems = []
    if dos.error:
        problems.append("the emulated run: " + dos.error)
    text = bytes(dos.stdout).replace(b"\r\n", b"\n")
    if text != linux.stdout:
        problems.append("standard output differs:\n    DOS:   %r\n    Linux: %r" % (text[-300:], linux.stdout[-300:]))
    if b"\n" in bytes(dos.stdout).replace(b"\r\n", b""):
        problems.append("a line end without CR on DOS")
    if dos.status != linux.status:
        problems.append("exit status DOS %s, Linux %d" % (dos.status, linux.status))
    if dos.vram != linux.vram:
        diffs = [i for i in range(min(len(dos.vram), len(linux.vram))) if dos.vram[i] != linux.vram[i]]
        first = diffs[0] if diffs else 0
        problems.append("video memory: %d bytes differ, first at %04Xh (DOS %02x, Linux %02x)"
                        % (len(diffs), first, dos.vram[first], linux.vram[first]))
    if dos.ports != linux.ports:
        k = next((i for i, (a, b) in enumerate(zip(dos.ports, linux.ports)) if a != b),
                 min(len(dos.ports), len(linux.ports)))
        problems.append("port writes differ at write %d of %d (DOS) and %d (Linux)"
                        % (k, len(dos.ports), len(linux.ports)))
    return problems
