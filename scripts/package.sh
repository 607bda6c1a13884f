#!/usr/bin/env bash
# Builds the Debian package cardcat_VERSION_ARCH.deb from this tree:
#
#   bash scripts/package.sh [OUTPUT_DIR]        (default: the tree's dist/)
#
# A Release build with the distribution's hardening flags (dpkg-buildflags,
# hardening=+all: _FORTIFY_SOURCE, stack protector, stack clash protection,
# control-flow protection, RELRO, BIND_NOW, PIE), installed under /usr into a
# staging folder; the programs stripped as Debian strips them, the manual
# pages compressed, a machine-readable copyright file made from LICENSE, the
# changelog, dependencies from dpkg-shlibdeps. Prints the package's path.
# CARDCAT_MAINTAINER="Name <address>" names the maintainer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$here/dist}" && cd "${1:-$here/dist}" && pwd)
jobs=${CARDCAT_JOBS:-8}

for tool in dpkg-buildflags dpkg-shlibdeps dpkg-deb dpkg-architecture; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: $tool is missing (scripts/setup.sh installs dpkg-dev)" >&2
    exit 1
  }
done

upstream=$(sed -nE 's/^project\(cardcat VERSION ([0-9.]+).*/\1/p' "$here/CMakeLists.txt")
[ -n "$upstream" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
version="$upstream-1"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer=${CARDCAT_MAINTAINER:-"The cardcat developers <cardcat-devel@example.org>"}
# The date of the last commit, so that the same tree makes the same package.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$epoch

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build stage=$work/stage

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CXXFLAGS_MAINT_APPEND=""
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Older dpkg-buildflags (before 1.22) know neither stack clash nor
# control-flow protection: add them where the compiler has them.
compiler=${CXX:-c++}
for flag in -fstack-clash-protection -fcf-protection; do
  case " $cxxflags " in *" $flag"*) continue ;; esac
  if echo 'int main() { return 0; }' | "$compiler" -x c++ -Werror "$flag" -c -o /dev/null - 2>/dev/null; then
    cxxflags="$cxxflags $flag"
  fi
done
case " $ldflags " in *" -pie "*) ;; *) ldflags="$ldflags -pie" ;; esac
# The build folder's name must not end up in the programs.
cxxflags="$cxxflags -ffile-prefix-map=$here=. -ffile-prefix-map=$work=."
echo "package.sh: CXXFLAGS=$cxxflags" >&2
echo "package.sh: LDFLAGS=$ldflags" >&2

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCARDCAT_TESTS=OFF -DCARDCAT_BENCH=OFF -DCARDCAT_WERROR=OFF -DCARDCAT_SANITIZE=OFF -DCARDCAT_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
DESTDIR=$stage cmake --install "$build" >/dev/null

doc=$stage/usr/share/doc/cardcat
[ -d "$stage/usr/bin" ] && [ -d "$stage/usr/share/man/man1" ] || {
  echo "package.sh: the install did not put programs and pages under /usr" >&2
  exit 1
}

# Programs: stripped as dh_strip does.
for program in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
done
# Pages: compressed, without names or times in the gzip header.
for page in "$stage"/usr/share/man/man*/*; do
  gzip -9n "$page"
done
# The licence is in the copyright file, in the machine-readable format.
rm -f "$doc/LICENSE"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: cardcat"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -nE 's/^Copyright \(c\) //p' "$here/LICENSE" | head -1)"
  echo "License: Expat"
  echo
  echo "License: Expat"
  # The licence text after its title and copyright line, blank lines as " .".
  awk 'NR > 1 && !/^Copyright/ { found = found || NF; if (found) print }' "$here/LICENSE" |
    sed -e 's/^$/./' -e 's/^/ /' | sed -e ':a' -e '/^ \.\n*$/{$d;N;ba' -e '}'
} >"$doc/copyright"
# Built for the project's users, not uploaded to Debian: there is no ITP bug
# for the first changelog entry to close.
mkdir -p "$stage/usr/share/lintian/overrides"
printf '%s\n' "cardcat: initial-upload-closes-no-bugs" >"$stage/usr/share/lintian/overrides/cardcat"
date=$(LC_ALL=C date -u -R -d "@$epoch")
sed -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" -e "s/@DATE@/$date/" \
  "$here/packaging/deb/changelog" | gzip -9n >"$doc/changelog.Debian.gz"

# Dependencies of the programs' shared libraries.
mkdir -p "$work/src/debian"
printf 'Source: cardcat\n\nPackage: cardcat\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "$stage"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# Modes and times as a package has them.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
{
  echo "Package: cardcat"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  echo "Section: utils"
  echo "Priority: optional"
  echo "Description: $(cat "$here/packaging/deb/description")"
} >"$stage/DEBIAN/control"
find "$stage" -exec touch -h -d "@$epoch" {} +

deb="$out/cardcat_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
