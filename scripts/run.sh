#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in the current
# folder (the catalog files live in the folder it runs in).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARDCAT_TESTS=OFF -DCARDCAT_BENCH=OFF >/dev/null
cmake --build "$here/build" --target cardcat
exec "$here/build/cardcat" "$@"
