#!/usr/bin/env python3
"""Checks that a sanitizer build instruments every object it is given.

    sanitized_objects.py --nm NM OBJECT...

Each object must call into the runtimes of AddressSanitizer (__asan_*) and
UndefinedBehaviorSanitizer (__ubsan_*): an object compiled without them
would run unchecked while the build still passed. An object whose code
gives UndefinedBehaviorSanitizer nothing to check (main.cpp: a loop over
three descriptors and a call) calls none of its runtime; it passes when its
debug information records that it was compiled with -fsanitize=undefined.
Prints the objects that fail, and fails if there are any.
"""
import argparse
import re
import subprocess
import sys


def undefined_symbols(nm, path):
    out = subprocess.run([nm, '--undefined-only', '--format=posix', path], check=True, capture_output=True,
                         text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def compiled_with(readelf, path, sanitizer):
    """Whether the compiler's command line, as the object's debug information
    records it, asked for the sanitizer."""
    out = subprocess.run([readelf, '--debug-dump=info', path], capture_output=True, text=True).stdout
    return any(sanitizer in flags.split(',')
               for flags in re.findall(r'DW_AT_producer\s*:.*?-fsanitize=([\w,-]+)', out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--readelf', default='readelf')
    parser.add_argument('objects', nargs='+')
    args = parser.parse_args()
    unchecked = []
    for path in args.objects:
        symbols = undefined_symbols(args.nm, path)
        missing = [name for name in ('__asan_', '__ubsan_') if not any(s.startswith(name) for s in symbols)]
        if '__ubsan_' in missing and compiled_with(args.readelf, path, 'undefined'):
            missing.remove('__ubsan_')
        if missing:
            unchecked.append(f'{path}: no {" or ".join(m + "*" for m in missing)}')
    for line in unchecked:
        print(line)
    print(f'{len(args.objects) - len(unchecked)} of {len(args.objects)} objects instrumented')
    return 1 if unchecked else 0


if __name__ == '__main__':
    sys.exit(main())
