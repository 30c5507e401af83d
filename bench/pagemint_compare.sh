#!/usr/bin/env bash
# Pages per second for Pagemint against img2pdf and libtiff's tiff2pdf on the same A4 bitmaps
# (300 and 600 dpi; 1-bit CCITT, 24-bit Flate and JPEG), every program timed in this run as a
# whole process from a bitmap file to a PDF file; then the in-process comparison of Pagemint
# with the bare encoders (libtiff's Group 4, zlib's compress2, libdeflate, libjpeg-turbo) and the
# Flate encoder on one thread and in row bands.
#
#   bench/pagemint_compare.sh [build dir, default build/default] [runs per case, default 3]
set -euo pipefail

build=${1:-build/default}
runs=${2:-3}
bench="$build/bin/bench_pagemint_writer"
[ -x "$bench" ] || { echo "no $bench: build the default preset first" >&2; exit 1; }
for tool in img2pdf tiff2pdf tiffcp; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --dump "$work" >/dev/null

now() { date +%s.%N; }

# time_case <label> <command...>: runs the command $runs times on a fresh output, prints pages/s.
time_case() {
  local label=$1
  shift
  local total=0 start end
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out.pdf" "$work/g4.tif"
    start=$(now)
    "$@" >/dev/null 2>&1 || { printf '  %-34s failed\n' "$label"; return; }
    end=$(now)
    total=$(awk -v t="$total" -v s="$start" -v e="$end" 'BEGIN { print t + e - s }')
  done
  local size
  size=$(stat -c %s "$work/out.pdf" 2>/dev/null || echo 0)
  awk -v n="$runs" -v t="$total" -v l="$label" -v b="$size" \
    'BEGIN { printf "  %-34s %8.2f pages/s  %10d bytes\n", l, n / t, b }'
}

tiff_g4_then_pdf() { tiffcp -c g4 "$1" "$work/g4.tif" && tiff2pdf -o "$work/out.pdf" "$work/g4.tif"; }

for dpi in 300 600; do
  mono="$work/a4_${dpi}_1"
  color="$work/a4_${dpi}_24"
  echo "A4 at $dpi dpi, 1-bit CCITT Group 4"
  time_case "Pagemint" "$bench" --convert "$mono.bmp" "$work/out.pdf" 6
  time_case "img2pdf (transcodes to Group 4)" img2pdf "$mono.bmp" -o "$work/out.pdf"
  time_case "tiffcp -c g4 + tiff2pdf" tiff_g4_then_pdf "$mono.tif"
  echo "A4 at $dpi dpi, 24-bit Flate"
  time_case "Pagemint" "$bench" --convert "$color.bmp" "$work/out.pdf" 4
  time_case "img2pdf" img2pdf "$color.bmp" -o "$work/out.pdf"
  time_case "tiff2pdf -z" tiff2pdf -z -o "$work/out.pdf" "$color.tif"
  echo "A4 at $dpi dpi, 24-bit JPEG (quality 75)"
  time_case "Pagemint" "$bench" --convert "$color.bmp" "$work/out.pdf" 7
  time_case "tiff2pdf -j -q 75" tiff2pdf -j -q 75 -o "$work/out.pdf" "$color.tif"
  echo "  img2pdf                            n/a: it embeds JPEG files but does not encode them"
done

echo
echo "In process: Pagemint against the bare encoders (the floor) and tiff2pdf -z"
"$bench" --benchmark_min_time=1 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
