"""The 8088's clock: counts the clocks a run takes, instruction by
instruction, from what timing.py says each one costs and from how the bus
keeps up.

- The bus: 4 clocks a byte, for the bytes of each instruction fetched and
  for each byte an instruction reads or writes. The bus interface fetches
  ahead into a 4-byte queue whenever the execution unit leaves the bus free;
  an instruction whose bytes are not all in the queue waits for them. Every
  taken jump, call, return and interrupt flushes the queue; of its clocks,
  the last 8 fetch the first two bytes at the target.
- What is known only as an instruction runs: a conditional jump taken (16
  clocks) or not (4), a REP string instruction's count from CX, a shift by
  CL (4 clocks a bit), a MUL's operand (its 1 bits).
- DRAM refresh, an estimate: on the PC the refresh DMA steals bus cycles;
  the loss, measured on a real PC, comes to 7.4% of the clocks the bus is
  busy (REFRESH), and the machine's Result adds it.

In: a Unicorn engine, to hook, and the link map's symbols (for the profile
by function). Out: instructions, clocks, bytes fetched and moved, and the
profile, written into a Result when the run ends."""

import bisect

import unicorn
from unicorn import x86_const as X

from .timing import BRANCH, INTERRUPT, MULTIPLY, REP_STRING, SHIFT_CL, TRANSFER, Undecodable, decode

CLOCK_HZ = 14318180 / 3  # the PC's 14.31818 MHz crystal divided by 3
REFRESH = 0.074  # the refresh loss, as a share of the clocks the bus is busy

REG16 = [X.UC_X86_REG_AX, X.UC_X86_REG_CX, X.UC_X86_REG_DX, X.UC_X86_REG_BX,
         X.UC_X86_REG_SP, X.UC_X86_REG_BP, X.UC_X86_REG_SI, X.UC_X86_REG_DI]
REG8 = [X.UC_X86_REG_AL, X.UC_X86_REG_CL, X.UC_X86_REG_DL, X.UC_X86_REG_BL,
        X.UC_X86_REG_AH, X.UC_X86_REG_CH, X.UC_X86_REG_DH, X.UC_X86_REG_BH]
# r/m 0 to 7: the registers added up for the address.
EA_REGS = [(X.UC_X86_REG_BX, X.UC_X86_REG_SI), (X.UC_X86_REG_BX, X.UC_X86_REG_DI),
           (X.UC_X86_REG_BP, X.UC_X86_REG_SI), (X.UC_X86_REG_BP, X.UC_X86_REG_DI),
           (X.UC_X86_REG_SI,), (X.UC_X86_REG_DI,), (X.UC_X86_REG_BP,), (X.UC_X86_REG_BX,)]


def seconds(clocks):
    return clocks / CLOCK_HZ


def popcount(v):
    return bin(v).count("1")


def operand_value(uc, operand, word):
    """The value of a MUL's operand, read just before it runs. Its segment is
    taken as DS (the program is one segment, so all are the same)."""
    if operand[0] == "reg":
        return uc.reg_read(REG16[operand[1]] if word else REG8[operand[1]])
    _, mod, rm, disp = operand
    if mod == 0 and rm == 6:
        offset = disp
    else:
        offset = disp + sum(uc.reg_read(r) for r in EA_REGS[rm])
    segment = uc.reg_read(X.UC_X86_REG_DS)
    data = uc.mem_read(segment * 16 + (offset & 0xFFFF), 2)
    return data[0] | (data[1] << 8 if word else 0)


class Clock:
    """One hook an instruction, which settles the one before (its branch
    taken or not is seen from where this one is) and reads what this one's
    time depends on. `stop(message)` is called for an instruction the 8086
    does not have; `base` is the linear address that the symbols' offsets
    count from."""

    def __init__(self, uc, symbols, base, stop):
        self.names = [name for _, name in symbols] + ["(outside the program)"]
        self.rows = [[0, 0, 0] for _ in self.names]  # instructions, clocks, bus bytes
        # The queue's bytes, the clocks towards its next byte, the time, the
        # bytes fetched and moved, the instructions.
        self.state = {"q": 0, "p": 0, "t": 0, "fetched": 0, "moved": 0, "n": 0}
        # The instruction to settle: Timing, its address, its variable
        # clocks, its variable bus bytes.
        self.pending = [None, 0, 0, 0]
        self._install(uc, [base + a for a, _ in symbols], stop)

    def _install(self, uc, starts, stop):
        cache = {}
        names = self.names
        profile = self.rows
        state = self.state
        pending = self.pending
        last_rep = [-1]

        def function_of(address):
            k = bisect.bisect_right(starts, address) - 1
            return k if k >= 0 else len(names) - 1

        def settle(timing, address, var_clocks, var_bus, next_address):
            q = state["q"]
            p = state["p"]
            t = state["t"]
            fetched = state["fetched"]
            length = timing.length
            kind = timing.kind
            clocks = timing.clocks + var_clocks
            bus = timing.bus + var_bus
            flush = kind == TRANSFER or kind == INTERRUPT
            if kind == BRANCH and next_address != address + length:
                clocks += timing.extra - timing.clocks
                flush = True
            fetch_before = fetched
            # The instruction's bytes: from the queue, or waited for.
            if q >= length:
                q -= length
            else:
                t += 4 * (length - q) - p
                fetched += length - q
                q = 0
                p = 0
            t += clocks
            free = clocks - 4 * bus
            if free < 0:
                free = 0
            if flush:
                # Fetching goes on for the old stream, thrown away, and the
                # last 8 clocks fetch at the target.
                target = 8 if free >= 8 else free
                old = (p + free - target) >> 2
                if old > 4 - q:
                    old = 4 - q
                q = target >> 2
                p = 0
                fetched += old + q
            else:
                s = p + free
                n = s >> 2
                room = 4 - q
                if n >= room:
                    fetched += room
                    q = 4
                    p = 0
                else:
                    fetched += n
                    q += n
                    p = s & 3
            row = profile[timing.function]
            row[0] += 1
            row[1] += t - state["t"]
            row[2] += fetched - fetch_before + bus
            state["q"] = q
            state["p"] = p
            state["t"] = t
            state["fetched"] = fetched
            state["moved"] += bus
            state["n"] += 1

        def on_code(uc, address, size, _):
            timing = pending[0]
            if timing is not None:
                settle(timing, pending[1], pending[2], pending[3], address)
            timing = cache.get(address)
            if timing is None:
                code = bytes(uc.mem_read(address, 16))
                try:
                    timing = decode(code)
                except Undecodable as e:
                    stop("%05Xh: %s (%s)" % (address, e, code[:6].hex()))
                    pending[0] = None
                    return
                if timing.length != size:
                    # The queue is fetched by the lengths: each must be the CPU's.
                    stop("%05Xh: decoded as %d bytes, the CPU's instruction is %d (%s)"
                         % (address, timing.length, size, code[:6].hex()))
                    pending[0] = None
                    return
                timing.function = function_of(address)
                cache[address] = timing
            kind = timing.kind
            var_clocks = var_bus = 0
            if kind == REP_STRING:
                cx = uc.reg_read(X.UC_X86_REG_CX)
                if last_rep[0] == address:
                    # The emulator comes back to a REP instruction once a
                    # repetition: each one costs its step; the last visit
                    # (CX = 0, or the condition met) nothing.
                    if cx == 0:
                        pending[0] = None
                        last_rep[0] = -1
                        return
                    self._rep_step(timing)
                    pending[0] = None
                    return
                last_rep[0] = address
                if cx == 0:
                    last_rep[0] = -1
                pending[0] = timing
                pending[1] = address
                pending[2] = 0
                pending[3] = 0
                return
            last_rep[0] = -1
            if kind == SHIFT_CL:
                var_clocks = timing.extra * (uc.reg_read(X.UC_X86_REG_CX) & 0xFF)
            elif kind == MULTIPLY:
                operand, word, _ = timing.operand
                v = operand_value(uc, operand, word)
                var_clocks = timing.extra * popcount(v) // (16 if word else 8)
            pending[0] = timing
            pending[1] = address
            pending[2] = var_clocks
            pending[3] = var_bus

        self._settle = settle
        uc.hook_add(unicorn.UC_HOOK_CODE, on_code)

    def _rep_step(self, timing):
        """One repetition of a REP string instruction: its clocks, with the
        queue filling while the bus is free."""
        state = self.state
        clocks = timing.extra
        bus = timing.step_bus
        state["t"] += clocks
        free = clocks - 4 * bus
        fetch_before = state["fetched"]
        if free > 0:
            s = state["p"] + free
            n = s >> 2
            room = 4 - state["q"]
            if n >= room:
                state["fetched"] += room
                state["q"] = 4
                state["p"] = 0
            else:
                state["fetched"] += n
                state["q"] += n
                state["p"] = s & 3
        state["moved"] += bus
        row = self.rows[timing.function]
        row[1] += clocks
        row[2] += state["fetched"] - fetch_before + bus

    def finish(self, result):
        """Settles the last instruction and writes the counts into result."""
        timing = self.pending[0]
        if timing is not None:
            self._settle(timing, self.pending[1], self.pending[2], self.pending[3], -1)
        result.instructions = self.state["n"]
        result.clocks = self.state["t"]
        result.fetched = self.state["fetched"]
        result.moved = self.state["moved"]
        result.profile = {name: row for name, row in zip(self.names, self.rows) if row[0]}
