#!/usr/bin/env bash
# coverage.sh: which refusal lines of src/ the property harnesses and the fuzz corpora reach,
# which the rest of the suite reaches, and which exported functions (each overload and each
# instance) the harnesses enter. Builds a gcc --coverage tree beside the source, runs the
# harnesses and corpus replays at their CI counts, then the whole suite, and compares the
# refusal lines reached by neither with tests/properties/unreached_refusals.txt, where each
# is named with the reason it is not reached.
#
# Usage: tools/coverage.sh [BUILD_DIR]   (default build-coverage; about 20 CPU-minutes)
# Writes BUILD_DIR/coverage/{refusals.tsv,unreached.txt,functions_not_entered.txt} and
# prints a summary; fails when a refusal line is reached by nothing and not in the list, or
# when the list names a line that no longer exists or is now reached.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
BUILD=${1:-build-coverage}
jobs=$(kvelo_jobs)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DKVELO_BUILD_TESTS=ON -DKVELO_BUILD_EXAMPLES=OFF \
    -DCMAKE_C_FLAGS="--coverage -O1" -DCMAKE_CXX_FLAGS="--coverage -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
fi
cmake --build "$BUILD" -j "$jobs" >/dev/null
out="$BUILD/coverage"
rm -rf "$out"
mkdir -p "$out"
find "$BUILD" -name '*.gcda' -delete

# gcov's JSON of every object of the library, one document per line.
collect() {
  find "$BUILD" -name '*.gcda' | while read -r gcda; do
    (cd "$(dirname "$gcda")" && gcov --json-format --stdout "$(basename "$gcda")" 2>/dev/null) || true
  done >"$1"
}

export OPENBLAS_NUM_THREADS=1
# The harnesses and the corpora, at the counts CI runs them (their own tests' settings).
ctest --test-dir "$BUILD" -j "$jobs" -R '^prop_|_replay$' >"$out/harness-run.log" 2>&1 || true
collect "$out/harness.jsonl"
# Everything the suite runs, on top.
ctest --test-dir "$BUILD" -j "$jobs" -E 'valgrind' >"$out/suite-run.log" 2>&1 || true
collect "$out/suite.jsonl"

python3 tools/coverage_report.py --src src --harness "$out/harness.jsonl" --suite "$out/suite.jsonl" \
  --lib "$BUILD/libkvelo.so" --held tests/properties \
  --reasons tests/properties/unreached_refusals.txt --out "$out"
