#!/usr/bin/env bash
# explore.sh: a long run by hand. Every fuzz target in turn (the readers and the
# command-sequence targets) under ASan+UBSan with libFuzzer, then every property harness at
# seeds other than CI's and at 20 times its CI count; prints a table of executions, coverage
# reached and failures. Findings stay in the work folder (printed at the end).
#
# Usage: tools/explore.sh HOURS [WORK_DIR]
#   HOURS may be a fraction (0.5). About 60 % of the time goes to the fuzz targets, shared
#   equally, the rest to the harnesses (which stop early once every seed has run; a run still
#   going at the deadline is cut and shown as such, not as a failure).
#   KVELO_EXPLORE_TARGETS (a regular expression) keeps only the fuzz targets and harnesses
#   whose names match it.
# Needs clang (libFuzzer) and the test packages; builds build-fuzz (clang, sanitized, fuzz
# targets) and build-explore (Release, tests) beside the tree when they are missing.
set -uo pipefail
cd "$(dirname "$0")/.."
HOURS=${1:?usage: tools/explore.sh HOURS [WORK_DIR]}
WORK=${2:-$(mktemp -d /tmp/kvelo-explore.XXXXXX)}
mkdir -p "$WORK"
. scripts/deps.sh
jobs=$(kvelo_jobs)
total=$(python3 -c "print(int(float('$HOURS') * 3600))")
fuzz_budget=$((total * 6 / 10))
SEEDS=${KVELO_EXPLORE_SEEDS:-"11 29 4242"}

FUZZ_DIR=${KVELO_FUZZ_BUILD_DIR:-build-fuzz}
PROP_DIR=${KVELO_EXPLORE_BUILD_DIR:-build-explore}
if [ ! -f "$FUZZ_DIR/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVELO_SANITIZE=ON -DKVELO_BUILD_FUZZ=ON -DKVELO_BUILD_TESTS=OFF \
    -DKVELO_BUILD_EXAMPLES=OFF >"$WORK/cmake-fuzz.log" 2>&1 || { echo "explore: fuzz configure failed ($WORK/cmake-fuzz.log)"; exit 2; }
fi
# Only the fuzz targets: such a tree cannot link the shared library (its objects carry the
# fuzzer's instrumentation, whose runtime only a program links).
fuzz_targets=()
for f in tools/fuzz/fuzz_*.cpp; do fuzz_targets+=("$(basename "$f" .cpp)"); done
cmake --build "$FUZZ_DIR" -j "$jobs" --target "${fuzz_targets[@]}" >"$WORK/build-fuzz.log" 2>&1 || { echo "explore: fuzz build failed ($WORK/build-fuzz.log)"; exit 2; }
if [ ! -f "$PROP_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$PROP_DIR" -DCMAKE_BUILD_TYPE=Release -DKVELO_BUILD_TESTS=ON \
    >"$WORK/cmake-prop.log" 2>&1 || { echo "explore: configure failed ($WORK/cmake-prop.log)"; exit 2; }
fi
cmake --build "$PROP_DIR" -j "$jobs" >"$WORK/build-prop.log" 2>&1 || { echo "explore: build failed ($WORK/build-prop.log)"; exit 2; }

targets=()
FILTER=${KVELO_EXPLORE_TARGETS:-.}
for f in tools/fuzz/fuzz_*.cpp; do
  n=$(basename "$f" .cpp)
  [[ "$n" =~ $FILTER ]] || continue
  [ -x "$FUZZ_DIR/tools/fuzz/$n" ] && targets+=("$n")
done
per_target=$(( ${#targets[@]} > 0 ? fuzz_budget / ${#targets[@]} : 0 ))
[ "$per_target" -lt 10 ] && per_target=10

rows=()
failures_total=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for n in "${targets[@]}"; do
  corpus="$WORK/corpus/$n"
  mkdir -p "$corpus" "$WORK/found/$n"
  cp -n tools/fuzz/corpus/"$n"/* "$corpus"/ 2>/dev/null || true
  log="$WORK/$n.log"
  (cd "$WORK/found/$n" && OPENBLAS_NUM_THREADS=1 "$OLDPWD/$FUZZ_DIR/tools/fuzz/$n" \
     -max_total_time="$per_target" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
     -print_final_stats=1 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     "$corpus" >"$log" 2>&1)
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  # -fork mode prints "#<executions>: cov: ..." lines instead of the final stats.
  [ -z "$execs" ] && execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  found=$(ls "$WORK/found/$n" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
  failures_total=$((failures_total + found))
  rows+=("| $n (fuzz, ${per_target} s) | ${execs:-?} | ${cov:-?} edges | $found |")
done

# The harnesses' CI counts, from their tests' RC_PARAMS.
mapfile -t props < <(ctest --test-dir "$PROP_DIR" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys, re
d = json.load(sys.stdin)
for t in d.get("tests", []):
    if not t["name"].startswith("prop_") or t["name"] == "prop_coverage":
        continue
    env = ""
    for p in t.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            env = " ".join(p["value"])
    m = re.search(r"max_success=(\d+)", env)
    size = re.search(r"max_size=(\d+)", env)
    print(t["name"], t["command"][0], m.group(1) if m else 100, size.group(1) if size else "")
')
deadline=$((SECONDS + total - fuzz_budget))
for line in "${props[@]}"; do
  read -r name exe cases size <<<"$line"
  [[ "$name" =~ $FILTER ]] || continue
  runs=0; fails=0; ran=0; cut=""
  for seed in $SEEDS; do
    left=$((deadline - SECONDS))
    [ "$left" -le 0 ] && break
    params="seed=$seed max_success=$((cases * 20))"
    [ -n "$size" ] && params="$params max_size=$size"
    log="$WORK/$name-$seed.log"
    (cd "$(dirname "$exe")" && RC_PARAMS="$params" OPENBLAS_NUM_THREADS=1 timeout "$left" "$exe" >"$log" 2>&1)
    rc=$?
    if [ "$rc" -eq 124 ]; then cut=" (seed $seed cut at the deadline)"; break; fi
    [ "$rc" -ne 0 ] && fails=$((fails + 1))
    runs=$((runs + cases * 20)); ran=$((ran + 1))
  done
  failures_total=$((failures_total + fails))
  rows+=("| $name ($ran seeds x $((cases * 20)))$cut | $runs | - | $fails |")
done

echo "| target | executions | coverage | failures |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "explore: logs, corpora and findings in $WORK"
[ "$failures_total" -eq 0 ]
