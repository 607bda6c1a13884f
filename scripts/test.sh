#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole suite: once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzz target briefly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
source "$here/scripts/configs.sh"
"$here/scripts/setup.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "== code style"
mapfile -t sources < <(git -C "$here" ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' 'fuzz/*' | grep -E '\.(cpp|h)$')
(cd "$here" && clang-format --dry-run -Werror "${sources[@]}")

echo "== layering and screen modes"
bash "$here/scripts/check-layers.sh"

# Runs the suite of one build folder and fails unless every test ran: CTest
# must find tests, and at least one for every TEST, TEST_F and TEST_P of
# tests/ (a test program that was not built, or a configuration without the
# tests, shows as too few).
defined=$(find "$here/tests" -name '*.cpp' -exec cat {} + | grep -cE '^[[:space:]]*TEST(_F|_P)?\(')
run_suite() {
  local dir=$1 listed log
  listed=$(ctest --test-dir "$dir" -N | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
  if [ -z "$listed" ] || [ "$listed" -lt "$defined" ]; then
    echo "test.sh: $dir lists ${listed:-no} tests, but tests/ defines $defined" >&2
    return 1
  fi
  log=$(mktemp)
  if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" | tee "$log"; then
    rm -f "$log"
    return 1
  fi
  if ! grep -qE "^100% tests passed, 0 tests failed out of $listed\$" "$log"; then
    echo "test.sh: not every one of the $listed tests of $dir ran" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

echo "== build and test"
# run.sh configures the same folder without the tests: configure as it does
# first, then as the suite needs, and every test must still run.
cmake -S "$here" -B "$here/build" "${run_config[@]}" >/dev/null
cmake -S "$here" -B "$here/build" "${test_config[@]}" >/dev/null
cmake --build "$here/build" -j "$jobs"
run_suite "$here/build"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$here" -B "$here/build-asan" "${asan_config[@]}" >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan"

if [ -x "$here/scripts/fuzz.sh" ] || [ -f "$here/scripts/fuzz.sh" ]; then
  echo "== fuzz"
  bash "$here/scripts/fuzz.sh"
fi
