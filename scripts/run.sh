#!/usr/bin/env bash
# Installs what is missing, builds every program and starts cardcat in the
# current folder (the catalog files live in the folder it runs in).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/configs.sh"
"$here/scripts/setup.sh"

# The build says nothing unless it fails: its output would otherwise stand
# over the program's start.
log="$here/build/run-build.log"
mkdir -p "$here/build"
tty=false
[ -t 1 ] && tty=true
$tty && printf 'Building cardcat...'
if ! { cmake -S "$here" -B "$here/build" "${run_config[@]}" && cmake --build "$here/build"; } >"$log" 2>&1; then
  $tty && printf '\n'
  cat "$log" >&2
  echo "run.sh: the build failed (the output above is in $log)" >&2
  exit 1
fi
$tty && printf '\r\033[K'
exec "$here/build/cardcat" "$@"
