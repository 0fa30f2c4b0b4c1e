"""What each 8086 instruction costs on the 8088: the 8088 column of Intel's
timing tables, that is the 8086's clocks plus 4 for every 16-bit transfer
(the 8088 moves a word as two bytes), with the effective-address clocks of
each addressing form (6 for a displacement alone, 5 for a base or index
register, 9 for one of them with a displacement, 7 or 8 for base plus index,
11 or 12 with a displacement, 2 more for a segment override).

In: the bytes at an instruction's address. Out: its Timing (its length, its
clocks, the bytes it moves over the bus, and for the instructions whose time
is known only when they run, what it depends on), which the clock (clock.py)
settles as the instruction runs. Undecodable for what the 8086 does not
have."""

# Kinds of instruction, for what is known only when it runs.
PLAIN, BRANCH, TRANSFER, REP_STRING, SHIFT_CL, MULTIPLY, INTERRUPT = range(7)

# Effective-address clocks by r/m with mod 0 (no displacement) and with a
# displacement (mod 1 or 2); r/m 6 with mod 0 is a displacement alone.
EA_PLAIN = [7, 8, 8, 7, 5, 5, 6, 5]
EA_DISP = [11, 12, 12, 11, 9, 9, 9, 9]


class Timing:
    """What one instruction costs: its length in bytes, its clocks (for a
    branch not taken; for a REP string instruction its clocks before the
    first repetition), the bytes it reads and writes, its kind and the
    clocks that its kind adds (a branch taken; one repetition, with its
    bytes in `step_bus`; one step of a shift by CL). `function` is the
    profile row it counts in, set by the clock."""

    __slots__ = ("length", "clocks", "bus", "kind", "extra", "step_bus", "operand", "function")

    def __init__(self, length, clocks, bus, kind=PLAIN, extra=0, step_bus=0, operand=None):
        self.length = length
        self.clocks = clocks
        self.bus = bus
        self.kind = kind
        self.extra = extra
        self.step_bus = step_bus
        self.operand = operand
        self.function = 0


class Undecodable(Exception):
    pass


class ModRM:
    """The r/m operand whose ModRM byte is code[i]: its extra bytes after the
    ModRM byte, its EA clocks (None for a register), the reg field, and the
    operand for reading it: ('reg', n) or ('mem', mod, rm, displacement)."""

    __slots__ = ("extra", "ea", "reg", "operand")

    def __init__(self, code, i, override):
        m = code[i]
        mod, self.reg, rm = m >> 6, (m >> 3) & 7, m & 7
        if mod == 3:
            self.extra, self.ea, self.operand = 0, None, ("reg", rm)
        elif mod == 0 and rm == 6:
            self.extra, self.ea = 2, 6 + override
            self.operand = ("mem", 0, 6, code[i + 1] | code[i + 2] << 8)
        elif mod == 0:
            self.extra, self.ea, self.operand = 0, EA_PLAIN[rm] + override, ("mem", 0, rm, 0)
        elif mod == 1:
            d = code[i + 1]
            self.extra, self.ea = 1, EA_DISP[rm] + override
            self.operand = ("mem", 1, rm, d - 256 if d > 127 else d)
        else:
            self.extra, self.ea = 2, EA_DISP[rm] + override
            self.operand = ("mem", 2, rm, code[i + 1] | code[i + 2] << 8)


# Instructions without a ModRM byte: opcode -> (bytes after the opcode,
# clocks, bytes moved, kind, clocks of a branch taken).
FIXED = {}


def _fixed(opcodes, after, clocks, bus=0, kind=PLAIN, extra=0):
    for op in opcodes:
        FIXED[op] = (after, clocks, bus, kind, extra)


_fixed(range(0x04, 0x40, 8), 1, 4)               # ALU AL, imm8
_fixed(range(0x05, 0x40, 8), 2, 4)               # ALU AX, imm16
_fixed((0x06, 0x0E, 0x16, 0x1E), 0, 14, 2)       # PUSH segment
_fixed((0x07, 0x17, 0x1F), 0, 12, 2)             # POP segment
_fixed((0x27, 0x2F, 0x37, 0x3F), 0, 4)           # DAA, DAS, AAA, AAS
_fixed(range(0x40, 0x50), 0, 2)                  # INC, DEC register
_fixed(range(0x50, 0x58), 0, 15, 2)              # PUSH register
_fixed(range(0x58, 0x60), 0, 12, 2)              # POP register
_fixed(range(0x70, 0x80), 1, 4, 0, BRANCH, 16)   # Jcc
_fixed(range(0x90, 0x98), 0, 3)                  # NOP, XCHG AX, register
_fixed((0x98,), 0, 2)                            # CBW
_fixed((0x99,), 0, 5)                            # CWD
_fixed((0x9A,), 4, 36, 4, TRANSFER)              # CALL far
_fixed((0x9B,), 0, 4)                            # WAIT
_fixed((0x9C,), 0, 14, 2)                        # PUSHF
_fixed((0x9D,), 0, 12, 2)                        # POPF
_fixed((0x9E, 0x9F), 0, 4)                       # SAHF, LAHF
_fixed((0xA0, 0xA2), 2, 10, 1)                   # MOV AL and memory
_fixed((0xA1, 0xA3), 2, 14, 2)                   # MOV AX and memory
_fixed((0xA8,), 1, 4)                            # TEST AL, imm8
_fixed((0xA9,), 2, 4)                            # TEST AX, imm16
_fixed(range(0xB0, 0xB8), 1, 4)                  # MOV register8, imm8
_fixed(range(0xB8, 0xC0), 2, 4)                  # MOV register16, imm16
_fixed((0xC2,), 2, 24, 2, TRANSFER)              # RET imm16
_fixed((0xC3,), 0, 20, 2, TRANSFER)              # RET
_fixed((0xCA,), 2, 33, 4, TRANSFER)              # RETF imm16
_fixed((0xCB,), 0, 34, 4, TRANSFER)              # RETF
_fixed((0xCC,), 0, 72 + 36, 16, INTERRUPT)       # INT 3
_fixed((0xCD,), 1, 71 + 36, 16, INTERRUPT)       # INT imm8
_fixed((0xCF,), 0, 36, 6, TRANSFER)              # IRET
_fixed((0xD4,), 1, 83)                           # AAM
_fixed((0xD5,), 1, 60)                           # AAD
_fixed((0xD7,), 0, 11, 1)                        # XLAT
_fixed((0xE0,), 1, 5, 0, BRANCH, 19)             # LOOPNZ
_fixed((0xE1,), 1, 6, 0, BRANCH, 18)             # LOOPZ
_fixed((0xE2,), 1, 5, 0, BRANCH, 17)             # LOOP
_fixed((0xE3,), 1, 6, 0, BRANCH, 18)             # JCXZ
_fixed((0xE4, 0xE6), 1, 10, 1)                   # IN, OUT AL, imm8
_fixed((0xE5, 0xE7), 1, 14, 2)                   # IN, OUT AX, imm8
_fixed((0xEC, 0xEE), 0, 8, 1)                    # IN, OUT AL, DX
_fixed((0xED, 0xEF), 0, 12, 2)                   # IN, OUT AX, DX
_fixed((0xE8,), 2, 23, 2, TRANSFER)              # CALL near
_fixed((0xE9,), 2, 15, 0, TRANSFER)              # JMP near
_fixed((0xEA,), 4, 15, 0, TRANSFER)              # JMP far
_fixed((0xEB,), 1, 15, 0, TRANSFER)              # JMP short
_fixed((0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD), 0, 2)  # HLT, CMC, flags

# Instructions with a ModRM operand and nothing else to decide: opcode ->
# (clocks on a register, clocks on memory before the EA, memory transfers,
# word operand, immediate bytes).
MODRM = {}


def _modrm(opcodes, reg_clocks, mem_clocks, transfers, imm=0):
    for op in opcodes:
        MODRM[op] = (reg_clocks, mem_clocks, transfers, op & 1, imm)


for _alu in range(0, 0x40, 8):
    _is_cmp = _alu == 0x38
    _modrm((_alu, _alu + 1), 3, 9 if _is_cmp else 16, 1 if _is_cmp else 2)  # r/m, reg
    _modrm((_alu + 2, _alu + 3), 3, 9, 1)                                  # reg, r/m
_modrm((0x84, 0x85), 3, 9, 1)      # TEST
_modrm((0x86, 0x87), 4, 17, 2)     # XCHG
_modrm((0x88, 0x89), 2, 9, 1)      # MOV r/m, reg
_modrm((0x8A, 0x8B), 2, 8, 1)      # MOV reg, r/m
_modrm((0xC6,), 4, 10, 1, 1)       # MOV r/m8, imm8
_modrm((0xC7,), 4, 10, 1, 2)       # MOV r/m16, imm16
for _op, _row in {0x8C: (2, 9, 1), 0x8E: (2, 8, 1), 0x8F: (12, 17, 2), 0xC4: (16, 16, 2), 0xC5: (16, 16, 2)}.items():
    MODRM[_op] = _row + (1, 0)     # MOV from and to a segment, POP r/m, LES, LDS

# String instructions by their byte form: (clocks alone, clocks a
# repetition, memory transfers).
STRING = {0xA4: (18, 17, 2), 0xA6: (22, 22, 2), 0xAA: (11, 10, 1), 0xAC: (12, 13, 1), 0xAE: (15, 15, 1)}

# MUL, IMUL, DIV and IDIV (reg field 4 to 7 of F6h and F7h): (fewest,
# most) clocks on a register operand, by reg field and word.
MULTIPLY_RANGE = {
    (4, 0): (70, 77), (4, 1): (118, 133), (5, 0): (80, 98), (5, 1): (128, 154),
    (6, 0): (80, 90), (6, 1): (144, 162), (7, 0): (101, 112), (7, 1): (165, 184),
}


def _immediate_group(code, i, op, override):
    """80h to 83h: the ALU on r/m and an immediate."""
    word = op & 1
    m = ModRM(code, i, override)
    length = i + 1 + m.extra + (2 if op == 0x81 else 1)
    if m.ea is None:
        return Timing(length, 4, 0)
    if m.reg == 7:  # CMP
        return Timing(length, 10 + m.ea + 4 * word, 1 + word)
    return Timing(length, 17 + m.ea + 8 * word, 2 * (1 + word))


def _shift_group(code, i, op, override):
    """D0h to D3h: shifts and rotates by 1 and by CL."""
    word = op & 1
    m = ModRM(code, i, override)
    if m.reg == 6:
        raise Undecodable("shift group /6")
    length = i + 1 + m.extra
    if op < 0xD2:
        if m.ea is None:
            return Timing(length, 2, 0)
        return Timing(length, 15 + m.ea + 8 * word, 2 * (1 + word))
    if m.ea is None:
        return Timing(length, 8, 0, SHIFT_CL, 4)
    return Timing(length, 20 + m.ea + 8 * word, 2 * (1 + word), SHIFT_CL, 4)


def _group_3(code, i, op, override):
    """F6h and F7h: TEST with an immediate, NOT, NEG, MUL, IMUL, DIV, IDIV."""
    word = op & 1
    m = ModRM(code, i, override)
    if m.reg == 0:  # TEST r/m, imm
        length = i + 1 + m.extra + 1 + word
        if m.ea is None:
            return Timing(length, 5, 0)
        return Timing(length, 11 + m.ea + 4 * word, 1 + word)
    length = i + 1 + m.extra
    if m.reg == 1:
        raise Undecodable("group 3 /1")
    if m.reg in (2, 3):  # NOT, NEG
        if m.ea is None:
            return Timing(length, 3, 0)
        return Timing(length, 16 + m.ea + 8 * word, 2 * (1 + word))
    low, high = MULTIPLY_RANGE[(m.reg, word)]
    if m.ea is None:
        mem_clocks, bus = 0, 0
    else:
        mem_clocks, bus = 6 + m.ea + 4 * word, 1 + word
    if m.reg == 4:
        # MUL: within its range by the operand's 1 bits, read as it runs.
        return Timing(length, low + mem_clocks, bus, MULTIPLY, high - low, operand=(m.operand, word, override))
    return Timing(length, (low + high) // 2 + mem_clocks, bus)


def _group_4(code, i, op, override):
    """FEh: INC and DEC of a byte."""
    m = ModRM(code, i, override)
    if m.reg > 1:
        raise Undecodable("group 4 /%d" % m.reg)
    if m.ea is None:
        return Timing(i + 1 + m.extra, 3, 0)
    return Timing(i + 1 + m.extra, 15 + m.ea, 2)


# FFh by reg field: (clocks on a register, clocks on memory before the EA,
# bytes moved on memory, bytes moved on a register, kind).
GROUP_5 = {
    0: (2, 23, 4, 0, PLAIN),       # INC
    1: (2, 23, 4, 0, PLAIN),       # DEC
    2: (20, 29, 4, 2, TRANSFER),   # CALL near
    4: (11, 22, 2, 0, TRANSFER),   # JMP near
    6: (15, 24, 4, 2, PLAIN),      # PUSH
}


def _group_5(code, i, op, override):
    """FFh: INC, DEC, CALL, JMP, PUSH of a word."""
    m = ModRM(code, i, override)
    length = i + 1 + m.extra
    if m.reg == 3:  # CALL far
        return Timing(length, 53 + (m.ea or 0), 8, TRANSFER)
    if m.reg == 5:  # JMP far
        return Timing(length, 32 + (m.ea or 0), 4, TRANSFER)
    if m.reg not in GROUP_5:
        raise Undecodable("group 5 /7")
    reg_clocks, mem_clocks, mem_bus, reg_bus, kind = GROUP_5[m.reg]
    if m.ea is None:
        return Timing(length, reg_clocks, reg_bus, kind)
    return Timing(length, mem_clocks + m.ea, mem_bus, kind)


def _lea(code, i, op, override):
    m = ModRM(code, i, override)
    if m.ea is None:
        raise Undecodable("LEA of a register")
    return Timing(i + 1 + m.extra, 2 + m.ea, 0)


GROUPS = {0x80: _immediate_group, 0x81: _immediate_group, 0x82: _immediate_group, 0x83: _immediate_group,
          0x8D: _lea, 0xD0: _shift_group, 0xD1: _shift_group, 0xD2: _shift_group, 0xD3: _shift_group,
          0xF6: _group_3, 0xF7: _group_3, 0xFE: _group_4, 0xFF: _group_5}

SEGMENT_OVERRIDES = (0x26, 0x2E, 0x36, 0x3E)
REPEATS = (0xF2, 0xF3)
LOCK = 0xF0


def decode(code):
    """Decodes the instruction at the start of code (at least 8 bytes) into
    its Timing. Raises Undecodable for what the 8086 does not have."""
    i = 0
    override = 0
    rep = False
    while code[i] in SEGMENT_OVERRIDES or code[i] in REPEATS or code[i] == LOCK:
        if code[i] in SEGMENT_OVERRIDES:
            override = 2
        elif code[i] in REPEATS:
            rep = True
        i += 1
    op = code[i]
    i += 1
    row = FIXED.get(op)
    if row is not None:
        after, clocks, bus, kind, extra = row
        return Timing(i + after, clocks, bus, kind, extra)
    row = MODRM.get(op)
    if row is not None:
        reg_clocks, mem_clocks, transfers, word, imm = row
        m = ModRM(code, i, override)
        length = i + 1 + m.extra + imm
        if m.ea is None:
            return Timing(length, reg_clocks, 0)
        return Timing(length, mem_clocks + m.ea + (4 * transfers if word else 0), transfers * (1 + word))
    row = STRING.get(op & 0xFE) if 0xA4 <= op <= 0xAF else None
    if row is not None:
        word = op & 1
        single, per_rep, transfers = row
        if not rep:
            return Timing(i, single + 4 * transfers * word, transfers * (1 + word))
        return Timing(i, 9, 0, REP_STRING, per_rep + 4 * transfers * word, transfers * (1 + word))
    group = GROUPS.get(op)
    if group is not None:
        return group(code, i, op, override)
    raise Undecodable("opcode %02Xh" % op)
