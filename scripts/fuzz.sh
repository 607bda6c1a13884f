#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/NAME/ gives the executable fuzz_NAME)
# in a clang build of its own with AddressSanitizer and coverage, and runs
# each briefly from a copy of its seed corpus fuzz/NAME/corpus, so the
# repository is not changed. Exits non-zero when a target crashes, hangs or
# does not build.
#
#   bash scripts/fuzz.sh              # 20 seconds a target
#   FUZZ_SECONDS=300 bash scripts/fuzz.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}

targets=()
for dir in "$root"/fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  targets+=("fuzz_$(basename "$dir")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets under fuzz/"
  exit 0
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
  -DCARDCAT_FUZZ=ON -DCARDCAT_TESTS=OFF -DCARDCAT_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The targets write their input to a scratch file for every run. On a disk
# file system, truncating and rewriting a file that often is dozens of times
# slower than in memory, so the scratch files go to /dev/shm where there is one.
scratch=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi

failed=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$root/fuzz/$name/corpus" ]; then cp -R "$root/fuzz/$name/corpus/." "$work/corpus/"; fi
  echo "== $target: ${seconds}s from $(find "$work/corpus" -type f | wc -l) seeds"
  if TMPDIR="$scratch" "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"; then
    tail -n 12 "$work/log"
    rm -rf "$work"
  else
    tail -n 60 "$work/log"
    echo "== $target FAILED; the input that failed is kept in $work/artifacts/"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz.sh: all ${#targets[@]} targets ran clean"
