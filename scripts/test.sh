#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole suite: once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzz target briefly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "== code style"
mapfile -t sources < <(git -C "$here" ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' 'fuzz/*' | grep -E '\.(cpp|h)$')
(cd "$here" && clang-format --dry-run -Werror "${sources[@]}")

echo "== layering and screen modes"
bash "$here/scripts/check-layers.sh"

echo "== build and test"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARDCAT_WERROR=ON >/dev/null
cmake --build "$here/build" -j "$jobs"
ctest --test-dir "$here/build" --output-on-failure -j "$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCARDCAT_WERROR=ON \
  -DCARDCAT_SANITIZE=ON -DCARDCAT_BENCH=OFF >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs"

if [ -x "$here/scripts/fuzz.sh" ] || [ -f "$here/scripts/fuzz.sh" ]; then
  echo "== fuzz"
  bash "$here/scripts/fuzz.sh"
fi
