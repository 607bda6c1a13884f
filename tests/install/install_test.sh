#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
# exactly the programs in bin/, each starting and with its manual page in
# share/man/man1/ rendering without warnings, and the README and the licence
# in share/doc/cardcat/.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
set -uo pipefail
build=$1 source=$2 version=$3
shift 3
programs=("$@")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install did not succeed"
  exit 1
fi
rm -f "$prefix.log"

# bin/ holds the programs and nothing else (no tests, no benchmarks).
expected=$(printf '%s\n' "${programs[@]}" | sort)
installed=$(ls "$prefix/bin" 2>/dev/null | sort)
[ "$installed" = "$expected" ] || fail "bin/ holds [$(echo $installed)], expected [$(echo $expected)]"

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not installed as a program in bin/"
  [ -f "$prefix/share/man/man1/$program.1" ] || fail "$program has no manual page in share/man/man1/"
done

# Every program says its version, and its help fits 79 columns.
for program in "${programs[@]}"; do
  for option in --version -V; do
    out=$("$prefix/bin/$program" "$option" 2>&1)
    [ "$out" = "$program $version" ] || fail "$program $option printed '$out', expected '$program $version'"
  done
  long=$("$prefix/bin/$program" --help 2>&1 | awk 'length($0) > 79')
  [ -z "$long" ] || fail "$program --help has lines over 79 columns: $long"
done

# cardcat's own command line: a folder to work in, a mistake said in one line.
out=$("$prefix/bin/cardcat" --folder "$prefix/none" 2>&1)
[ $? -eq 1 ] && [ "$out" = "cardcat: $prefix/none: No such file or directory" ] ||
  fail "cardcat --folder of a missing folder printed '$out'"
out=$("$prefix/bin/cardcat" --frobnicate 2>&1)
[ $? -eq 2 ] && [ "$out" = "cardcat: unknown argument '--frobnicate'
Try 'cardcat --help' for more information." ] || fail "cardcat --frobnicate printed '$out'"

for doc in README.md LICENSE; do
  cmp -s "$source/$doc" "$prefix/share/doc/cardcat/$doc" || fail "share/doc/cardcat/$doc is missing or differs"
done
grep -q 'Copyright (c) 2026 The cardcat developers' "$prefix/share/doc/cardcat/LICENSE" ||
  fail "the licence does not name its copyright holders"

if ! command -v man >/dev/null 2>&1; then
  echo "SKIPPED: man is not installed (scripts/setup.sh installs man-db); the pages were not rendered"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi

# Each page renders without a warning and names its program; the program's
# own page covers what the user needs to know.
declare -A sections=(
  [cardcat]="SCREENS AND KEYS|FILES|CONFIGURATION|EXIT STATUS|EXAMPLES|cardcat.ini|CARDCAT.BMS|CARD.DOC|CARDSX01.NDX"
  [cardcat-ndx]="COMMANDS|EXIT STATUS|EXAMPLES|CARDSX01.NDX"
  [cardcat-utility]="COMMANDS|FILES|EXIT STATUS|EXAMPLES|CSV FILES|UTF-8|CR LF|VALUE AS NUMBER|--force|--folder"
)
for page in "$prefix"/share/man/man1/*.1; do
  name=$(basename "$page" .1)
  text=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>"$prefix/warnings")
  if [ -s "$prefix/warnings" ]; then
    fail "man -l $name.1 warns: $(cat "$prefix/warnings")"
  fi
  grep -q "^NAME" <<<"$text" || fail "$name.1 has no NAME section"
  grep -qE '^\.TH [^ ]+ 1 "?[0-9]{4}-[0-9]{2}-[0-9]{2}"? ' "$page" || fail "$name.1: .TH has no full date"
  grep -qE "^ +$name +- " <<<"$text" || fail "$name.1 does not name $name"
  IFS='|' read -ra wanted <<<"${sections[$name]:-}"
  for w in "${wanted[@]}"; do
    grep -qF -- "$w" <<<"$text" || fail "$name.1 does not mention $w"
  done
done
installedPages=$(ls "$prefix/share/man/man1" | sed 's/\.1$//' | sort)
[ "$installedPages" = "$expected" ] || fail "share/man/man1 holds pages for [$(echo $installedPages)]"

[ "$failures" -eq 0 ] || exit 1
echo "installed ${#programs[@]} programs, their pages and the documents"
