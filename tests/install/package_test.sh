#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it as a user
# and Debian's tools would: lintian finds no error and no warning, and the
# package unpacked into a scratch root (dpkg -x) holds hardened, stripped
# programs that start, and compressed manual pages that render.
#
#   package_test.sh SOURCE_DIR VERSION
set -uo pipefail
source=$1 version=$2

for tool in dpkg-deb dpkg-shlibdeps lintian readelf man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

start=$(date +%s)
if ! deb=$(CARDCAT_JOBS=${CARDCAT_JOBS:-4} bash "$source/scripts/package.sh" "$work/dist" 2>"$work/package.log"); then
  cat "$work/package.log"
  echo "FAIL: scripts/package.sh did not succeed"
  exit 1
fi
# The distribution's hardening flags reached the compiler and the linker.
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection; do
  grep -q -- "CXXFLAGS=.*$flag" "$work/package.log" || fail "the build's CXXFLAGS lack $flag"
done
for flag in -Wl,-z,relro -Wl,-z,now -pie; do
  grep -q -- "LDFLAGS=.*$flag" "$work/package.log" || fail "the build's LDFLAGS lack $flag"
done
arch=$(dpkg --print-architecture)
[ "$deb" = "$work/dist/cardcat_${version}-1_${arch}.deb" ] || fail "the package is $deb"
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }

# lintian: no error, no warning (informational tags are allowed).
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"

control=$(dpkg-deb -f "$deb")
for field in "Package: cardcat" "Version: ${version}-1" "Architecture: $arch" "Section: utils"; do
  grep -qxF "$field" <<<"$control" || fail "control lacks '$field'"
done
grep -qE '^Depends: .*libc6 \(>= [0-9.]+\).*libncursesw6' <<<"$control" || fail "Depends is not from shlibdeps: $control"
[ "$(grep -c '^ ' <<<"$control")" -ge 5 ] || fail "the description has no extended text"

root=$work/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/cardcat
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: Expat' "$doc/copyright" || fail "copyright names no licence"
grep -q 'Permission is hereby granted' "$doc/copyright" || fail "copyright lacks the licence text"
zcat "$doc/changelog.Debian.gz" | head -1 | grep -q "^cardcat (${version}-1) " || fail "no changelog.Debian.gz entry"

# The programs: stripped, position independent, full RELRO, stack protector
# and fortified calls.
for program in cardcat cardcat-utility cardcat-ndx; do
  bin=$root/usr/bin/$program
  [ -x "$bin" ] || { fail "$program is not in /usr/bin"; continue; }
  sections=$(readelf -S "$bin") header=$(readelf -h "$bin") dynamic=$(readelf -d "$bin")
  segments=$(readelf -lW "$bin") symbols=$(readelf --dyn-syms -W "$bin")
  grep -q '\.symtab' <<<"$sections" && fail "$program is not stripped"
  grep -q 'DYN (Position-Independent Executable' <<<"$header" || fail "$program is not PIE"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk' <<<"$symbols" || fail "$program has no fortified calls"
done

out=$("$root/usr/bin/cardcat" --version 2>&1)
[ "$out" = "cardcat $version" ] || fail "installed cardcat --version printed '$out'"
"$root/usr/bin/cardcat-utility" --help >"$work/help" 2>&1 || fail "cardcat-utility --help failed"
grep -q 'cardcat-utility' "$work/help" || fail "cardcat-utility --help says nothing of itself"

pages=0
for page in "$root"/usr/share/man/man1/*; do
  pages=$((pages + 1))
  case $page in *.1.gz) ;; *) fail "$(basename "$page") is not a compressed page" ;; esac
  gzip -t "$page" || fail "$(basename "$page") is not gzip"
  name=$(basename "$page" .1.gz)
  text=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>"$work/warnings")
  [ -s "$work/warnings" ] && fail "man -l $name.1.gz warns: $(cat "$work/warnings")"
  grep -qE "^ +$name +- " <<<"$text" || fail "$name.1.gz does not render its NAME"
done
[ "$pages" -eq 3 ] || fail "$pages pages, expected 3"

[ "$failures" -eq 0 ] || exit 1
echo "built, checked and unpacked $(basename "$deb") in $(($(date +%s) - start)) s"
