#!/usr/bin/env bash
# check_kernels.sh: runs the built Release suite once under each OpenBLAS kernel family this
# processor can run, since Debian's OpenBLAS picks its kernels per CPU and a result that
# changes with them would pass on one machine and fail on the next.
#
# Usage: tools/check_kernels.sh [BUILD_DIR]   (default: build-release, as .ci/run builds it)
# Exit status: 0 when the suite passes under every family that runs here, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${KVELO_RELEASE_BUILD_DIR:-build-release}}
if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
  echo "check_kernels: no built suite in $BUILD_DIR (build it first, as .ci/run does)" >&2
  exit 2
fi
. scripts/deps.sh
jobs=$(kvelo_jobs)

if [ -n "${OPENBLAS_CORETYPE:-}" ]; then
  echo "check_kernels: this machine sets OPENBLAS_CORETYPE=$OPENBLAS_CORETYPE for itself;" \
       "each run below replaces it with the family it names"
fi

flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
has() { case " $flags " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# Each family and the instructions its kernels need.
families=(Prescott)
has sse4_2 && families+=(Nehalem)
has avx && families+=(Sandybridge)
has avx2 && has fma && families+=(Haswell Zen)
has avx512f && families+=(SkylakeX)

# A probe that runs the level-1, level-2 and level-3 kernels alone: a family whose BLAS
# crashes here is the BLAS's fault, not the library's, and is reported apart.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
cat > "$probe_dir/probe.c" <<'EOF'
#include <stdio.h>
double ddot_(const int*, const double*, const int*, const double*, const int*);
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*);
int main(void) {
  enum { N = 64 };
  static double a[N * N], b[N * N], c[N * N], x[N], y[N];
  for (int i = 0; i < N * N; ++i) { a[i] = (i % 7) - 3; b[i] = (i % 5) - 2; }
  for (int i = 0; i < N; ++i) { x[i] = i; y[i] = N - i; }
  const int n = N, one = 1;
  const double alpha = 1.0, beta = 0.0;
  dgemm_("N", "N", &n, &n, &n, &alpha, a, &n, b, &n, &beta, c, &n);
  dgemv_("N", &n, &n, &alpha, a, &n, x, &one, &beta, y, &one);
  printf("%g\n", ddot_(&n, x, &one, y, &one) + c[0]);
  return 0;
}
EOF
probe_ok=1
if ! cc -O1 -o "$probe_dir/probe" "$probe_dir/probe.c" -lopenblas 2>"$probe_dir/cc.log"; then
  echo "check_kernels: the BLAS probe did not build; every family is run without it" >&2
  probe_ok=0
fi

failed=()
crashed=()
for fam in "${families[@]}"; do
  if [ "$probe_ok" -eq 1 ] && ! OPENBLAS_CORETYPE=$fam "$probe_dir/probe" >/dev/null 2>&1; then
    echo "check_kernels: $fam: the BLAS itself crashes under this family; not a library failure"
    crashed+=("$fam")
    continue
  fi
  picked=$(OPENBLAS_VERBOSE=2 OPENBLAS_CORETYPE=$fam "$probe_dir/probe" 2>&1 >/dev/null |
           grep -i 'core' | head -1 || true)
  log="$BUILD_DIR/check_kernels_$fam.log"
  start=$SECONDS
  # valgrind cannot run AVX-512 code, so its test stays out of every family's run.
  if OPENBLAS_CORETYPE=$fam ctest --test-dir "$BUILD_DIR" -j "$jobs" -E '_valgrind$' \
       --output-on-failure >"$log" 2>&1; then
    echo "check_kernels: $fam: $(grep -E 'tests passed' "$log" | tail -1)" \
         "($((SECONDS - start)) s)${picked:+ [$picked]}"
  else
    echo "check_kernels: $fam: FAILED: $(grep -E 'tests passed' "$log" | tail -1)" \
         "(log: $log)${picked:+ [$picked]}"
    sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
    failed+=("$fam")
  fi
done

echo "check_kernels: families run: ${families[*]}"
[ ${#crashed[@]} -gt 0 ] && echo "check_kernels: BLAS crashed (not counted): ${crashed[*]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "check_kernels: the suite fails under: ${failed[*]}"
  exit 1
fi
echo "check_kernels: the suite passes under every family this processor runs"
