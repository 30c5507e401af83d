#!/bin/sh
# Builds the reader's fuzz target with clang (address, undefined-behaviour and fuzzer
# sanitizers) in build/fuzz, seeds it with documents the library writes and the reader's
# fixtures, and runs it for the number of seconds given (default 60).
# Usage: fuzz/run.sh [seconds]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target pdf_reader_fuzzer pdf_fuzz_seeds
corpus="$build/corpus"
seeds="$build/seeds"
mkdir -p "$corpus" "$seeds"
cp "$root"/pagemint/tests/reader/data/*.pdf "$seeds"/
(cd "$seeds" && "$build/bin/pdf_fuzz_seeds")
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build/bin/pdf_reader_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
  -max_len=262144 -print_final_stats=1 "$corpus" "$seeds"
