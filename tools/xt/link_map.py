"""Where each function and each segment of TAVIK.COM lies, from Open
Watcom's link map: the clock's profile counts each instruction under the
function it lies in, and the machine can watch the padding between the
segments, which no variable holds and nothing should write.

In: the map's path. Out: (offset, name) pairs, sorted; the segments and
the padding between them; where the stack's room begins."""

import os


def map_lines(path):
    """The map's lines; none when there is no map."""
    if not path or not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def read_link_map(path):
    """(address, name) of every symbol of an Open Watcom map, sorted."""
    symbols = []
    in_map = False
    for line in map_lines(path):
        if line.startswith("Address        Symbol"):
            in_map = True
            continue
        if not in_map:
            continue
        if "+----" in line:
            break
        if len(line) > 10 and line[4] == ":" and line[:4].isalnum():
            address = int(line[5:9], 16)
            name = line[15:].strip()
            for noise in ("__near ", " __near", "<unique>::"):
                name = name.replace(noise, "")
            if "(" in name:  # a function: its name without the types
                name = name.split("(")[0].split()[-1]
            symbols.append((address, name))
    symbols.sort()
    return symbols


def read_segments(path):
    """(name, offset, size) of every segment of an Open Watcom map, in the
    order of their offsets."""
    segments = []
    in_table = False
    for line in map_lines(path):
        if line.startswith("Segment ") and "Address" in line:
            in_table = True
            continue
        fields = line.split()
        if not in_table or not fields or fields[0].startswith("="):
            continue
        if len(fields) != 5 or ":" not in fields[3]:
            break
        frame, offset = (int(x, 16) for x in fields[3].split(":"))
        segments.append((fields[0], frame * 16 + offset, int(fields[4], 16)))
    segments.sort(key=lambda s: s[1])
    return segments


def padding(path):
    """(start, end) of the bytes between one segment's end and the next
    one's start: the program's, yet no variable's."""
    gaps = []
    segments = read_segments(path)
    for (_, start, size), (_, next_start, _) in zip(segments, segments[1:]):
        if start + size < next_start:
            gaps.append((start + size, next_start))
    return gaps


def stack_room_start(path):
    """The offset where the stack's room begins, above the zeroed data (the
    symbol __bss_end); None without a map."""
    ends = [a for a, name in read_link_map(path) if name == "__bss_end"]
    return ends[0] if ends else None
