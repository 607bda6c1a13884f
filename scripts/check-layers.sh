#!/usr/bin/env bash
# Three rules of the code's shape that the compiler does not see:
# - a folder of src/ includes only headers of its own folder and of the
#   folders before it in the library order of the top CMakeLists.txt;
# - a program of tools/ includes the libraries of src/ and its own headers;
# - a screen mode is compared by name or predicate (src/app/ScreenMode.h),
#   never with a number, anywhere in the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

order=$(sed -nE 's/^foreach\(dir (.*)\)$/\1/p' CMakeLists.txt)
if [ -z "$order" ]; then
  echo "check-layers: no library order found in CMakeLists.txt" >&2
  exit 1
fi
declare -A rank
i=0
for dir in $order; do
  rank[$dir]=$i
  i=$((i + 1))
done

fail=0
while IFS= read -r file; do
  own=${file#src/}
  own=${own%%/*}
  [ -n "${rank[$own]+set}" ] || continue  # src/main.cpp and the like sit on top
  while IFS=: read -r line text; do
    target=$(sed -E 's|^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*|\1|' <<<"$text")
    folder=${target%%/*}
    if [ -z "${rank[$folder]+set}" ]; then
      echo "$file:$line: includes \"$target\" from $folder/, which is not in the library order"
      fail=1
    elif [ "${rank[$folder]}" -gt "${rank[$own]}" ]; then
      echo "$file:$line: $own/ includes \"$target\" from $folder/, which comes after it"
      fail=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$file" || true)
done < <(git ls-files 'src/*' | grep -E '\.(cpp|h)$')

# tools/ holds programs only: each includes the libraries of src/ and its own
# folder's headers, never another program's.
while IFS= read -r file; do
  tool=${file#tools/}
  tool=${tool%%/*}
  while IFS=: read -r line text; do
    target=$(sed -E 's|^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*|\1|' <<<"$text")
    folder=${target%%/*}
    if [ "$folder" = tools ]; then
      other=${target#tools/}
      other=${other%%/*}
      if [ "$other" != "$tool" ]; then
        echo "$file:$line: tools/$tool includes \"$target\" of another program"
        fail=1
      fi
    elif [ -z "${rank[$folder]+set}" ]; then
      echo "$file:$line: includes \"$target\" from $folder/, which is not in the library order"
      fail=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$file" || true)
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+"' "$file" | grep -q .; then
    echo "$file: includes a header by bare name; name its folder"
    fail=1
  fi
done < <(git ls-files 'tools/*' | grep -E '\.(cpp|h)$')

# A mode held in a ScreenMode, or one turned into its number, next to a
# comparison with a number literal, on either side.
mode='(ScreenMode|screenMode|ToInt\([^()]*\)|static_cast<int>\([^()]*ScreenMode[^()]*\))\)?'
cmp='(==|!=|<=|>=|<|>)'
while IFS= read -r hit; do
  echo "$hit: a screen mode compared with a number; use the names of app/ScreenMode.h"
  fail=1
done < <(git ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' 'fuzz/*' | grep -E '\.(cpp|h)$' |
  grep -v '^src/app/ScreenMode\.h$' |
  xargs grep -nE "${mode}[[:space:]]*${cmp}[[:space:]]*-?[0-9]|[0-9][[:space:]]*${cmp}[[:space:]]*[[:alnum:]_.>-]*${mode}" || true)

exit $fail
