#!/bin/sh
# Builds one fuzz target with clang (address, undefined-behaviour and fuzzer sanitizers; -O1 with
# line tables, enough for a report's stack and much quicker to build than -O2 -g) in build/fuzz,
# seeds it and runs it for the number of seconds given (default 60).
# Targets: pdf_reader_fuzzer (the default; seeded with documents the library writes and the
# reader's fixtures), ini_profile_fuzzer, devmode_fuzzer, cmdline_fuzzer, dialog_template_fuzzer
# (seeded by reader_seeds), global_dib_fuzzer (seeded with the utility tests' fixture bitmaps),
# pipe_reader_fuzzer and emf_fuzzer (seeded by reader_seeds), truetype_names_fuzzer (seeded with
# the font page tests' damaged fonts), record_stream_fuzzer, raster_stream_fuzzer, ui_script_fuzzer
# and handover_fuzzer (seeded by reader_seeds), watermark_picture_fuzzer (seeded with the fixture
# bitmaps, the sample picture and JPEG, TIFF and one-bit PNG forms of it). Inputs kept in
# fuzz/regressions/<target>/ join the seeds.
# Usage: fuzz/run.sh [seconds] [target]
set -eu
seconds=${1:-60}
target=${2:-pdf_reader_fuzzer}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
case "$target" in
  pdf_reader_fuzzer) seeder=pdf_fuzz_seeds; max_len=262144 ;;
  ini_profile_fuzzer|cmdline_fuzzer) seeder=reader_seeds; max_len=4096 ;;
  devmode_fuzzer) seeder=reader_seeds; max_len=8192 ;;
  dialog_template_fuzzer) seeder=reader_seeds; max_len=8192 ;;
  global_dib_fuzzer) seeder=""; max_len=8192 ;;
  pipe_reader_fuzzer) seeder=reader_seeds; max_len=16384 ;;
  emf_fuzzer) seeder=reader_seeds; max_len=16384 ;;
  truetype_names_fuzzer) seeder=""; max_len=4096 ;;
  record_stream_fuzzer) seeder=reader_seeds; max_len=16384 ;;
  raster_stream_fuzzer|handover_fuzzer) seeder=reader_seeds; max_len=8192 ;;
  ui_script_fuzzer) seeder=reader_seeds; max_len=4096 ;;
  watermark_picture_fuzzer) seeder=""; max_len=65536 ;;
  *) echo "fuzz/run.sh: unknown target $target" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target" $seeder
# The targets and their seeders run on a state root of their own, never on the user's printers,
# settings or installed modules (an installed printer's codecs come from another build).
export WINLAYER_ROOT="$build/state/$target"
rm -rf "$WINLAYER_ROOT"
mkdir -p "$WINLAYER_ROOT"
corpus="$build/corpus/$target"
seeds="$build/seeds/$target"
mkdir -p "$corpus" "$seeds"
if [ "$target" = pdf_reader_fuzzer ]; then
  cp "$root"/pagemint/tests/reader/data/*.pdf "$seeds"/
  (cd "$seeds" && "$build/bin/pdf_fuzz_seeds")
elif [ "$target" = global_dib_fuzzer ]; then
  cp "$root"/pagemint/tests/utilities/data/*.bmp "$seeds"/
elif [ "$target" = truetype_names_fuzzer ]; then
  cp "$root"/sources/userinf/tests/printdlgs/data/fonts/*.ttf "$seeds"/
elif [ "$target" = watermark_picture_fuzzer ]; then
  # A seed's first three bytes: its form (0 bitmap file, 1 JPEG, 2 TIFF, 3 PNG, 4 packed
  # bitmap), brightness 40 and placement 3.
  for f in "$root"/pagemint/tests/utilities/data/*.bmp; do
    { printf '\000\050\003'; cat "$f"; } >"$seeds/file_$(basename "$f")"
    { printf '\004\050\003'; tail -c +15 "$f"; } >"$seeds/packed_$(basename "$f")"
  done
  { printf '\003\050\003'; cat "$root/tools/sample/picture.png"; } >"$seeds/picture.png"
  convert "$root/tools/sample/picture.png" -resize 24x16 "$build/watermark_seed.jpg"
  convert "$root/tools/sample/picture.png" -resize 24x16 -compress none "$build/watermark_seed.tif"
  convert "$root/tools/sample/picture.png" -resize 24x16 -monochrome -define png:bit-depth=1 \
    -define png:color-type=0 "$build/watermark_seed_mono.png"
  { printf '\003\050\003'; cat "$build/watermark_seed_mono.png"; } >"$seeds/mono.png"
  { printf '\001\050\003'; cat "$build/watermark_seed.jpg"; } >"$seeds/picture.jpg"
  { printf '\002\050\003'; cat "$build/watermark_seed.tif"; } >"$seeds/picture.tif"
else
  "$build/bin/reader_seeds" "$target" "$seeds"
fi
# Inputs that once failed or ran too long are run again each time.
if [ -d "$root/fuzz/regressions/$target" ]; then
  cp "$root/fuzz/regressions/$target"/* "$seeds"/
fi
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
  -max_len="$max_len" -print_final_stats=1 "$corpus" "$seeds"
