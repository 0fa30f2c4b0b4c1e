#!/usr/bin/env python3
"""The FreeDOS package and the floppy image as a DOS user meets them.

tavik.zip: exactly APPINFO/TAVIK.LSM, BIN/TAVIK.COM, DOC/TAVIK/ with
README.TXT and the licences, SOURCE/TAVIK/SOURCES.ZIP, every name 8.3 in
capitals; the program the build made; the texts with CR LF line ends; the
LSM's fields (Begin3 to End, each required one there and well formed, the
version the build's); the sources holding every file of the core and of the
DOS platform.

tavik.img: a 360 KB FAT12 floppy (its boot sector's geometry), whose root
folder holds exactly TAVIK.COM, README.TXT, LICENSE.TXT, OWPL.TXT and
SAMPLE.GIF, each file, read through its FAT chain, equal to the build's.

  dos_packages_test.py --zip tavik.zip --com TAVIK.COM --version V --source DIR
                       [--floppy tavik.img --sample sample.gif]

Exit status 0 when all holds, 1 with a line per fault."""

import argparse
import datetime
import io
import os
import re
import struct
import sys
import zipfile

PACKAGE = ["APPINFO/TAVIK.LSM", "BIN/TAVIK.COM", "DOC/TAVIK/LICENSE.TXT", "DOC/TAVIK/OWPL.TXT",
           "DOC/TAVIK/README.TXT", "SOURCE/TAVIK/SOURCES.ZIP"]
# The LSM's fields in order, and whether each must have a value.
LSM_FIELDS = [("Title", True), ("Version", True), ("Entered-date", True), ("Description", True),
              ("Summary", False), ("Keywords", False), ("Author", True), ("Maintained-by", False),
              ("Primary-site", True), ("Platforms", False), ("Copying-policy", True)]
SHORT_NAME = re.compile(r"^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$")


def crlf_problems(name, text):
    if b"\r\n" not in text or b"\n" in text.replace(b"\r\n", b""):
        return ["%s: not all lines end in CR LF" % name]
    return []


def lsm_problems(text, version):
    problems = []
    lines = text.decode("ascii").split("\r\n")
    if lines[-1] == "":
        lines.pop()
    if lines[0] != "Begin3" or lines[-1] != "End":
        return ["TAVIK.LSM: not Begin3 ... End: %r ... %r" % (lines[0], lines[-1])]
    fields = []
    for line in lines[1:-1]:
        m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
        if not m:
            problems.append("TAVIK.LSM: a line that is no field: %r" % line)
            continue
        fields.append((m.group(1), m.group(2).strip()))
    names = [n for n, _ in fields]
    if names != [n for n, _ in LSM_FIELDS]:
        problems.append("TAVIK.LSM: fields %s, not %s" % (names, [n for n, _ in LSM_FIELDS]))
    values = dict(fields)
    for name, required in LSM_FIELDS:
        if required and not values.get(name):
            problems.append("TAVIK.LSM: %s is empty" % name)
    if values.get("Title") != "TAVIK":
        problems.append("TAVIK.LSM: Title %r" % values.get("Title"))
    if values.get("Version") != version:
        problems.append("TAVIK.LSM: Version %r, the build's is %r" % (values.get("Version"), version))
    try:
        datetime.date.fromisoformat(values.get("Entered-date", ""))
    except ValueError:
        problems.append("TAVIK.LSM: Entered-date %r is no YYYY-MM-DD" % values.get("Entered-date"))
    if "DOS" not in values.get("Platforms", ""):
        problems.append("TAVIK.LSM: Platforms %r" % values.get("Platforms"))
    if len(values.get("Description", "")) > 80:
        problems.append("TAVIK.LSM: a Description of more than 80 characters")
    return problems


def package_problems(opts, com):
    problems = []
    with zipfile.ZipFile(opts.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        if names != PACKAGE:
            return ["tavik.zip holds %s, not %s" % (names, PACKAGE)]
        for name in names:
            for part in name.split("/"):
                if not SHORT_NAME.match(part):
                    problems.append("tavik.zip: %s is no 8.3 name in capitals" % name)
        if z.read("BIN/TAVIK.COM") != com:
            problems.append("tavik.zip: BIN/TAVIK.COM is not the build's TAVIK.COM")
        for name in ("DOC/TAVIK/README.TXT", "DOC/TAVIK/LICENSE.TXT", "DOC/TAVIK/OWPL.TXT", "APPINFO/TAVIK.LSM"):
            problems += crlf_problems(name, z.read(name))
        with open(os.path.join(opts.source, "LICENSE"), "rb") as f:
            if z.read("DOC/TAVIK/LICENSE.TXT").replace(b"\r\n", b"\n") != f.read():
                problems.append("tavik.zip: DOC/TAVIK/LICENSE.TXT is not LICENSE")
        if opts.version.encode() not in z.read("DOC/TAVIK/README.TXT").split(b"\r\n")[0]:
            problems.append("tavik.zip: README.TXT's first line does not give the version")
        problems += lsm_problems(z.read("APPINFO/TAVIK.LSM"), opts.version)
        with zipfile.ZipFile(io.BytesIO(z.read("SOURCE/TAVIK/SOURCES.ZIP"))) as sources:
            held = set(sources.namelist())
            for folder in ("src/core", "platform/dos"):
                for n in sorted(os.listdir(os.path.join(opts.source, folder))):
                    name = folder + "/" + n
                    if name not in held:
                        problems.append("SOURCES.ZIP lacks %s" % name)
                    else:
                        with open(os.path.join(opts.source, name), "rb") as f:
                            if sources.read(name) != f.read():
                                problems.append("SOURCES.ZIP: %s is not the source's" % name)
    return problems


def floppy_files(image):
    """The geometry problems of a 360 KB FAT12 image, and its root folder's
    files: name -> bytes."""
    problems = []
    if len(image) != 368640:
        return ["tavik.img is %d bytes, not 368640" % len(image)], {}
    (sector, per_cluster, reserved, fats, root_entries, sectors, media, per_fat, per_track,
     heads) = struct.unpack_from("<HBHBHHBHHH", image, 11)
    geometry = (sector, per_cluster, reserved, fats, root_entries, sectors, media, per_fat, per_track, heads)
    if geometry != (512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2):
        problems.append("tavik.img: boot sector geometry %r, not a 360 KB floppy's" % (geometry,))
    if image[54:62] != b"FAT12   " or image[510:512] != b"\x55\xAA":
        problems.append("tavik.img: no FAT12 boot sector")
    if problems:
        return problems, {}
    fat = image[reserved * 512:(reserved + per_fat) * 512]
    root = (reserved + fats * per_fat) * 512
    data = root + root_entries * 32

    def next_cluster(c):
        v = struct.unpack_from("<H", fat, c * 3 // 2)[0]
        return v >> 4 if c & 1 else v & 0xFFF

    files = {}
    for k in range(root_entries):
        entry = image[root + 32 * k:root + 32 * (k + 1)]
        if entry[0] == 0:
            break
        if entry[0] == 0xE5 or entry[11] & 0x08 or entry[11] == 0x0F:  # deleted, the label, long names
            continue
        name = entry[0:8].decode("ascii").rstrip() + "." + entry[8:11].decode("ascii").rstrip()
        cluster, size = struct.unpack_from("<HI", entry, 26)
        content = b""
        while 2 <= cluster < 0xFF8 and len(content) < size:
            at = data + (cluster - 2) * per_cluster * 512
            content += image[at:at + per_cluster * 512]
            cluster = next_cluster(cluster)
        files[name] = content[:size]
    return problems, files


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--zip", required=True)
    ap.add_argument("--com", required=True, help="the build's TAVIK.COM")
    ap.add_argument("--version", required=True, help="the build's version")
    ap.add_argument("--source", required=True, help="the source folder")
    ap.add_argument("--floppy")
    ap.add_argument("--sample", help="the sample picture the floppy must hold")
    opts = ap.parse_args()
    with open(opts.com, "rb") as f:
        com = f.read()
    problems = package_problems(opts, com)
    if opts.floppy:
        with open(opts.floppy, "rb") as f:
            geometry, files = floppy_files(f.read())
        problems += geometry
        if files:
            with zipfile.ZipFile(opts.zip) as z:
                wanted = {"TAVIK.COM": com, "README.TXT": z.read("DOC/TAVIK/README.TXT"),
                          "LICENSE.TXT": z.read("DOC/TAVIK/LICENSE.TXT"), "OWPL.TXT": z.read("DOC/TAVIK/OWPL.TXT")}
            with open(opts.sample, "rb") as f:
                wanted["SAMPLE.GIF"] = f.read()
            if sorted(files) != sorted(wanted):
                problems.append("tavik.img holds %s, not %s" % (sorted(files), sorted(wanted)))
            for name in sorted(set(files) & set(wanted)):
                if files[name] != wanted[name]:
                    problems.append("tavik.img: %s differs from the build's" % name)
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("the FreeDOS package%s as they should be" % (" and the floppy image are" if opts.floppy else " is"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
