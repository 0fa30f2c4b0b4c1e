#!/usr/bin/env bash
# What the terminal monitor adds to a display run of a large picture, with
# standard output a pseudo-terminal: the benchmark's 4000 x 3000 photo and
# 4000 x 4000 two-colour pictures shown with --monitor=none and with the
# monitor in four kinds of terminal (bench/monitor_bench.py does the runs).
# Fails when the monitor adds 10% or more to the fastest run. The photo cut
# before its terminator (the picture drawn a second time, on the normal
# screen, to stay) is shown for information.
#   bench/monitor_bench.sh [--runs=N]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bench/run --build-only
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
build-bench/make_bench_pictures "$folder" >/dev/null
head -c -1 "$folder/photo.gif" >"$folder/photo-unterminated.gif"
status=0
for picture in photo two-colour; do
  echo "== $picture"
  python3 bench/monitor_bench.py build-bench/tavik "$folder/$picture.gif" "$@" || status=1
done
echo "== photo without its terminator (not limited)"
python3 bench/monitor_bench.py build-bench/tavik "$folder/photo-unterminated.gif" --limit=1000 "$@"
exit $status
