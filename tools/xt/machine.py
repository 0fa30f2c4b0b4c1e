"""The PC that runs one .COM program: 1 MiB of memory, DOS's services played
against the host's files, and a Hercules card's ports and memory.

The program is loaded at offset 100h of a segment behind a program segment
prefix with the command tail; INT 21h functions 3Dh (open, on the host's
files, names matched without regard to case), 3Fh (read: the file, or
standard input from the bytes given), 40h (write), 0Bh and 4406h (is input
waiting), 25h and 35h (interrupt vectors), 4Ch and INT 20h (end) are
served, and 30h (the version: 5.0 unless told; a DOS 1 leaves AL 0); any
other function stops the run as an error. DOS itself takes no time: an INT
21h costs the INT and the IRET, not DOS's work, and nothing waits for a
disk. Port writes are recorded in order, and the video memory at B000h is
read out at the end. The card's display status (port 3BAh) is the one port
that answers a read: its horizontal and vertical syncs follow the frame of
the text mode the PC's start-up leaves, at the clock's time when clocks are
counted, else 16 dots on at each read, as the Linux build's card moves (a
run without the card reads FFh there). Writes into ranges of the program's
segment that it does not own (the padding between its segments:
link_map.py) stop the run as an error. Given where the stack's room begins
(the map's __bss_end), the machine fills the room from there to the stack's
top with a pattern before the program starts, and after the run the lowest
byte that no longer holds it gives the deepest the stack went; nothing is
watched while the program runs. A Ctrl-C can be raised at the n-th
keyboard test (function 0Bh, called at every row end) or at the first read
of standard input: DOS then calls the INT 23h handler, or without one ends
the program, as DOS does.

In: the program's bytes, its command tail, standard input, the folder its
files are in, and whether to count clocks (clock.py). Out: a Result."""

import os
import time

import unicorn
from unicorn import x86_const as X

from .clock import CLOCK_HZ, REFRESH, Clock

PSP_SEGMENT = 0x1000
VIDEO = 0xB0000

# The display status of a Hercules card in the 80 x 25 text mode: 882 dots
# of its 16.257 MHz clock a scan line (98 characters of 9), bit 0 set during
# the horizontal sync, dots 738 to 872; 370 lines a frame, bit 7 clear
# during the vertical sync, lines 350 to 365.
STATUS_PORT = 0x3BA
DOT_HZ = 16257000
LINE_DOTS = 882
HORIZONTAL_SYNC = range(738, 873)
FRAME_LINES = 370
SYNC_LINES = range(350, 366)
DOTS_PER_READ = 16


class RunError(Exception):
    pass


class Result:
    def __init__(self):
        self.status = None        # exit status, None when the run did not end
        self.stdout = bytearray()
        self.ports = []           # (port, value) in order
        self.vram = b""
        self.error = None         # what stopped the run, when not its end
        self.ended_by = ""        # "exit", "int 20h", "ctrl-c", "ctrl-c handler"
        self.instructions = 0
        self.clocks = 0           # without refresh
        self.fetched = 0          # instruction bytes fetched
        self.moved = 0            # operand bytes read and written
        self.profile = {}         # function: [instructions, clocks, bus bytes]
        self.stack_depth = None   # bytes below the stack's top the run wrote, when measured

    @property
    def bus_bytes(self):
        return self.fetched + self.moved

    @property
    def refresh(self):
        return REFRESH * 4 * self.bus_bytes

    @property
    def with_refresh(self):
        return self.clocks + self.refresh


def tail_of(args):
    """The command tail DOS hands the program for an argument list."""
    return (" " + " ".join(args)).encode("latin-1") if args else b""


def dos_stdin(stdin, crlf):
    """Standard input with DOS line ends (when crlf)."""
    return stdin.replace(b"\n", b"\r\n") if crlf else stdin


STACK_TOP = 0xFFFE


def stack_pattern(start):
    """The bytes that fill the stack's room from start to its top before a
    run: they change from byte to byte, so that a word the program pushes
    is unlikely to leave them as they were."""
    return bytes((a * 0x9D + 0x5B) & 0xFF for a in range(start, STACK_TOP))


def stack_depth(memory, start):
    """The stack's deepest reach in bytes below its top, from the room
    (memory from start to the top) after a run."""
    for offset, (now, before) in enumerate(zip(memory, stack_pattern(start))):
        if now != before:
            return STACK_TOP - start - offset
    return 0


class Machine:
    """A PC with DOS and a Hercules card's memory and ports, running one
    .COM program."""

    def __init__(self, program, tail=b"", stdin=b"", folder=".", timing=False, symbols=(),
                 ctrl_c_at=None, key_at=None, ctrl_c_on_input=False, max_seconds=600,
                 card=True, dos_version=(5, 0), guard=(), stack_room_from=None):
        self.uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        self.uc.mem_map(0, 0x100000)
        self.program = program
        self.stdin = bytes(stdin)
        self.stdin_at = 0
        self.folder = folder
        self.files = {}
        self.next_handle = 5
        self.vectors = {}
        self.key_tests = 0
        self.ctrl_c_at = ctrl_c_at
        self.key_at = key_at
        self.ctrl_c_on_input = ctrl_c_on_input
        self.timing = timing
        self.card = card              # a Hercules card at ports 3B4h to 3BFh
        self.dos_version = dos_version
        self.status_reads = 0
        self.symbols = list(symbols)
        self.max_seconds = max_seconds
        self.clock = None
        self.result = Result()
        if len(tail) > 126:
            raise RunError("command tail of %d characters (DOS holds 126)" % len(tail))
        psp = bytearray(256)
        psp[0:2] = b"\xCD\x20"
        psp[2:4] = (0xA000).to_bytes(2, "little")
        psp[0x80] = len(tail)
        psp[0x81:0x81 + len(tail)] = tail
        psp[0x81 + len(tail)] = 0x0D
        base = PSP_SEGMENT * 16
        self.uc.mem_write(base, bytes(psp))
        self.uc.mem_write(base + 0x100, program)
        self.uc.mem_write(base + STACK_TOP, b"\0\0")  # DOS pushes a 0 word: RET goes to INT 20h
        self.stack_room_from = stack_room_from
        if stack_room_from is not None:
            self.uc.mem_write(base + stack_room_from, stack_pattern(stack_room_from))
        for r in (X.UC_X86_REG_CS, X.UC_X86_REG_DS, X.UC_X86_REG_ES, X.UC_X86_REG_SS):
            self.uc.reg_write(r, PSP_SEGMENT)
        self.uc.reg_write(X.UC_X86_REG_SP, STACK_TOP)
        self.uc.reg_write(X.UC_X86_REG_IP, 0x100)
        self.uc.hook_add(unicorn.UC_HOOK_INTR, self.on_interrupt)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, self.on_out, None, 1, 0, X.UC_X86_INS_OUT)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, self.on_in, None, 1, 0, X.UC_X86_INS_IN)
        for start, end in guard:
            # (A hook sees the writes that begin in its range: a word may
            # begin a byte before.)
            self.uc.hook_add(unicorn.UC_HOOK_MEM_WRITE, self.on_guarded_write, (base + start, base + end),
                             base + start - 1, base + end - 1)

    def on_guarded_write(self, uc, access, address, size, value, watched):
        start, end = watched
        if address + size > start and address < end:
            self.stop("a write of %d bytes at %04Xh, in padding between the program's segments"
                      % (size, address - PSP_SEGMENT * 16))

    # ---- ports ----

    def on_out(self, uc, port, size, value, _):
        if size == 1:
            self.result.ports.append((port, value & 0xFF))
        else:
            # A word written to a port goes out as two bytes, to port and port + 1.
            self.result.ports.append((port, value & 0xFF))
            self.result.ports.append((port + 1, (value >> 8) & 0xFF))

    def on_in(self, uc, port, size, _):
        if port != STATUS_PORT or size != 1:
            self.stop("IN from port %04Xh: the viewer reads only the card's status" % port)
            return 0xFF
        self.status_reads += 1
        if not self.card:
            return 0xFF
        if self.clock:
            state = self.clock.state
            clocks = state["t"] + REFRESH * 4 * (state["fetched"] + state["moved"])
            dots = int(clocks * DOT_HZ / CLOCK_HZ)
        else:
            dots = (self.status_reads - 1) * DOTS_PER_READ
        line = dots // LINE_DOTS % FRAME_LINES
        return (0x01 if dots % LINE_DOTS in HORIZONTAL_SYNC else 0) | (0x00 if line in SYNC_LINES else 0x80)

    # ---- DOS ----

    def stop(self, error=None):
        if error and not self.result.error:
            self.result.error = error
        self.uc.emu_stop()

    def end(self, status, how):
        if self.result.status is None:
            self.result.status = status
            self.result.ended_by = how
        self.uc.emu_stop()

    def set_carry(self, error_code=None):
        uc = self.uc
        flags = uc.reg_read(X.UC_X86_REG_FLAGS)
        if error_code is None:
            uc.reg_write(X.UC_X86_REG_FLAGS, flags & ~1)
        else:
            uc.reg_write(X.UC_X86_REG_FLAGS, flags | 1)
            uc.reg_write(X.UC_X86_REG_AX, error_code)

    def host_path(self, name):
        """The host file that a DOS name stands for: as given, else the same
        path matched without regard to case, component by component."""
        name = name.replace("\\", "/")
        path = os.path.join(self.folder, name)
        if os.path.exists(path):
            return path
        here = self.folder
        for part in name.split("/"):
            if part in ("", "."):
                continue
            if part == "..":
                here = os.path.dirname(here)
                continue
            try:
                match = next((e for e in os.listdir(here) if e.lower() == part.lower()), None)
            except OSError:
                return None
            if match is None:
                return None
            here = os.path.join(here, match)
        return here

    def read_string(self, segment, offset):
        data = self.uc.mem_read(segment * 16 + offset, 128)
        return bytes(data.split(b"\0")[0]).decode("latin-1")

    def on_interrupt(self, uc, number, _):
        if number == 0x20:
            self.end(0, "int 20h")
            return
        if number != 0x21:
            self.stop("INT %02Xh" % number)
            return
        ax = uc.reg_read(X.UC_X86_REG_AX)
        ah, al = ax >> 8, ax & 0xFF
        bx = uc.reg_read(X.UC_X86_REG_BX)
        cx = uc.reg_read(X.UC_X86_REG_CX)
        dx = uc.reg_read(X.UC_X86_REG_DX)
        ds = uc.reg_read(X.UC_X86_REG_DS)
        if self.dos_version[0] < 2 and ah > 0x30:
            # Past function 30h DOS 1 has nothing: a program that counts on
            # DOS 2 would go astray here.
            self.stop("INT 21h function %02Xh under DOS 1" % ah)
        elif ah == 0x4C:
            self.end(al, "exit")
        elif ah == 0x09:
            text = bytes(uc.mem_read(ds * 16 + dx, 0x10000 - dx))
            self.result.stdout += text.split(b"$")[0]
        elif ah == 0x30:
            major, minor = self.dos_version
            if major >= 2:
                uc.reg_write(X.UC_X86_REG_AX, (minor << 8) | major)
                uc.reg_write(X.UC_X86_REG_BX, 0)
                uc.reg_write(X.UC_X86_REG_CX, 0)
            else:
                uc.reg_write(X.UC_X86_REG_AX, ax & 0xFF00)
        elif ah == 0x0B:
            self.key_tests += 1
            if self.ctrl_c_at is not None and self.key_tests == self.ctrl_c_at:
                self.ctrl_c()
                return
            if self.key_at is not None and self.key_tests == self.key_at:
                self.stdin += b"k"
            ready = self.stdin_at < len(self.stdin)
            uc.reg_write(X.UC_X86_REG_AX, (ax & 0xFF00) | (0xFF if ready else 0))
        elif ax == 0x4406:
            ready = self.stdin_at < len(self.stdin) if bx == 0 else True
            uc.reg_write(X.UC_X86_REG_AX, (ax & 0xFF00) | (0xFF if ready else 0))
            self.set_carry()
        elif ah == 0x3D:
            name = self.read_string(ds, dx)
            path = self.host_path(name)
            if path is None:
                self.set_carry(2)
            elif os.path.isdir(path):
                self.set_carry(5)
            else:
                with open(path, "rb") as f:
                    self.files[self.next_handle] = [f.read(), 0]
                uc.reg_write(X.UC_X86_REG_AX, self.next_handle)
                self.next_handle += 1
                self.set_carry()
        elif ah == 0x3F:
            if bx == 0 and self.ctrl_c_on_input:
                self.ctrl_c_on_input = False
                self.ctrl_c()
                return
            if bx == 0:
                data = self.stdin[self.stdin_at:self.stdin_at + cx]
                self.stdin_at += len(data)
            elif bx in self.files:
                content, at = self.files[bx]
                data = content[at:at + cx]
                self.files[bx][1] = at + len(data)
            else:
                self.set_carry(6)
                return
            uc.mem_write(ds * 16 + dx, bytes(data))
            uc.reg_write(X.UC_X86_REG_AX, len(data))
            self.set_carry()
        elif ah == 0x40:
            data = bytes(uc.mem_read(ds * 16 + dx, cx))
            if bx in (1, 2):
                if bx == 1:
                    self.result.stdout += data
                uc.reg_write(X.UC_X86_REG_AX, cx)
                self.set_carry()
            else:
                self.set_carry(6)
        elif ah == 0x25:
            self.vectors[al] = (ds, dx)
            uc.mem_write(al * 4, dx.to_bytes(2, "little") + ds.to_bytes(2, "little"))
        elif ah == 0x35:
            segment, offset = self.vectors.get(al, (0, 0))
            uc.reg_write(X.UC_X86_REG_ES, segment)
            uc.reg_write(X.UC_X86_REG_BX, offset)
        else:
            self.stop("INT 21h function %04Xh is not served here" % ax)

    def ctrl_c(self):
        """DOS has seen Ctrl-C during function 0Bh: it calls INT 23h with the
        registers of the call, its return address the INT 21h itself (the
        call is made again if the handler returns). Without a handler of the
        program's, DOS ends it."""
        uc = self.uc
        if 0x23 not in self.vectors:
            self.end(0, "ctrl-c")
            return
        segment, offset = self.vectors[0x23]
        sp = uc.reg_read(X.UC_X86_REG_SP)
        ss = uc.reg_read(X.UC_X86_REG_SS)
        ip = (uc.reg_read(X.UC_X86_REG_IP) - 2) & 0xFFFF
        frame = [ip, uc.reg_read(X.UC_X86_REG_CS), uc.reg_read(X.UC_X86_REG_FLAGS)]
        sp = (sp - 6) & 0xFFFF
        uc.mem_write(ss * 16 + sp, b"".join(v.to_bytes(2, "little") for v in frame))
        uc.reg_write(X.UC_X86_REG_SP, sp)
        uc.reg_write(X.UC_X86_REG_CS, segment)
        uc.reg_write(X.UC_X86_REG_IP, offset)
        self.result.ended_by = "ctrl-c handler"

    # ---- running ----

    def run(self):
        if self.timing:
            self.clock = Clock(self.uc, self.symbols, PSP_SEGMENT * 16, self.stop)
        begin = PSP_SEGMENT * 16 + 0x100
        started = time.monotonic()
        try:
            self.uc.emu_start(begin, 0xFFFFF, timeout=int(self.max_seconds * 1e6))
        except unicorn.UcError as e:
            ip = self.uc.reg_read(X.UC_X86_REG_IP)
            self.result.error = "emulation stopped at %04X: %s" % (ip, e)
        if self.clock:
            self.clock.finish(self.result)
        if self.result.status is None and not self.result.error:
            if time.monotonic() - started >= self.max_seconds:
                self.result.error = "no end within %d s" % self.max_seconds
            else:
                self.result.error = "the program stopped without ending"
        self.result.vram = bytes(self.uc.mem_read(VIDEO, 0x10000))
        if self.stack_room_from is not None:
            start = self.stack_room_from
            room = self.uc.mem_read(PSP_SEGMENT * 16 + start, STACK_TOP - start)
            self.result.stack_depth = stack_depth(room, start)
        return self.result
