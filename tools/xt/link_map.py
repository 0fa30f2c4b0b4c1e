"""Where each function of TAVIK.COM begins, from Open Watcom's link map: the
clock's profile counts each instruction under the function it lies in.

In: the map's path. Out: (offset, name) pairs, sorted."""

import os


def read_link_map(path):
    """(address, name) of every symbol of an Open Watcom map, sorted; none
    when there is no map."""
    symbols = []
    if not path or not os.path.exists(path):
        return symbols
    with open(path, errors="replace") as f:
        in_map = False
        for line in f:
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
