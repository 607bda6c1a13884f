#!/usr/bin/env bash
# Opens the utility's CSV exports with LibreOffice Calc, headless, and checks
# what a spreadsheet user would see: names with accents as they were typed,
# VALUE AS NUMBER as numbers (with a decimal comma in a semicolon file read in
# a German locale), the VALUE text as text, and a formula-like cell as text
# unless the formula guard is turned off.
#
#   bash scripts/check-spreadsheet.sh [path/to/cardcat-utility]
#
# LibreOffice is large (about 200 MB installed), so this check is not part of
# the test command; the script installs libreoffice-calc-nogui (and python3,
# which reads the converted sheets) through apt-get when soffice is missing.
# It exits 0 when every check passes.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
utility="${1:-$here/build/cardcat-utility}"
[ -x "$utility" ] || { echo "no $utility: build first (see the README)" >&2; exit 2; }
utility="$(cd "$(dirname "$utility")" && pwd)/$(basename "$utility")"

if ! command -v soffice >/dev/null || ! command -v python3 >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends libreoffice-calc-nogui python3
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"  # LibreOffice's profile, thrown away with the rest
mkdir -p "$HOME" "$work/catalog"
cp "$here"/tests/fixtures/samples/investor/* "$work/catalog/"
cd "$work/catalog"

# Cards with accents and the usual ways of writing a price, imported first.
printf '%s\r\n' \
  'NAME,COMPANY,VALUE,NOTE' \
  'JOSÉ CANSECO,TOPPS,"1,250.00",ROOKIE' \
  'MÜLLER,PANINI,$1.50,"=HYPERLINK(""http://x"")"' \
  'NUÑEZ,FLEER,ABC,-6%' >cards-in.csv
"$utility" import cards-in.csv >/dev/null

"$utility" export sheet.csv --bom --value-as-number >/dev/null
"$utility" export semicolon.csv --bom --value-as-number --delimiter ';' >/dev/null
"$utility" export unguarded.csv --bom --value-as-number --no-formula-guard >/dev/null

# Opens FILE with LibreOffice's CSV filter (OPTIONS: delimiter, quote,
# character set, first line, cell formats, language) and writes it as a flat
# OpenDocument sheet.
convert() {
  local file="$1" options="$2"
  LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 300 soffice --headless --norestore \
    "--infilter=Text - txt - csv (StarCalc):$options" --convert-to fods --outdir "$work/out" "$file" >/dev/null 2>&1
  [ -s "$work/out/${file%.csv}.fods" ] || { echo "LibreOffice did not convert $file" >&2; exit 1; }
}

# 76 is UTF-8, the character set LibreOffice's import dialog takes for a file
# that begins with a byte order mark; 1031 is German (Germany).
convert sheet.csv "44,34,76,1"
convert semicolon.csv "59,34,76,1,,1031"
convert unguarded.csv "44,34,76,1"

python3 - "$work/out" <<'EOF'
import sys
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}

def sheet(path):
    """Rows of (type, value, text, formula) cells, by heading."""
    rows = []
    for row in ET.parse(path).iter("{%s}table-row" % NS["table"]):
        cells = []
        for c in row.iter("{%s}table-cell" % NS["table"]):
            repeat = int(c.get("{%s}number-columns-repeated" % NS["table"], "1"))
            cell = (c.get("{%s}value-type" % NS["office"]), c.get("{%s}value" % NS["office"]),
                    "".join("".join(p.itertext()) for p in c.iter("{%s}p" % NS["text"])),
                    c.get("{%s}formula" % NS["table"]))
            cells.extend([cell] * min(repeat, 64))
        if any(x[0] for x in cells):
            rows.append(cells)
    heading = [c[2] for c in rows[0]]
    return heading, [dict(zip(heading, r)) for r in rows[1:]]

failures = []
def check(what, got, want):
    print(("ok   " if got == want else "FAIL ") + what + ": " + repr(got))
    if got != want:
        failures.append(what)

out = sys.argv[1]
heading, rows = sheet(out + "/sheet.fods")
check("first heading (no byte order mark in it)", heading[0], "ENTRY")
by_name = {r["NAME"][2]: r for r in rows}
check("names with accents", sorted(n for n in by_name if not n.isascii()), ["JOSÉ CANSECO", "MÜLLER", "NUÑEZ"])
for name, value in [("JOSÉ CANSECO", "1250"), ("MÜLLER", "1.5"), ("ALAN ADAMS", "125.5"), ("EARL EVANS", "0.75")]:
    check(name + " VALUE AS NUMBER", by_name[name]["VALUE AS NUMBER"][:2], ("float", value))
check("NUÑEZ VALUE AS NUMBER (ABC is no price)", by_name["NUÑEZ"]["VALUE AS NUMBER"][0], None)
check("MÜLLER VALUE as typed", by_name["MÜLLER"]["VALUE"][2], "$1.50")
check("guarded formula is text", (by_name["MÜLLER"]["NOTE"][0], by_name["MÜLLER"]["NOTE"][3]), ("string", None))
check("-6% stays a number", by_name["NUÑEZ"]["NOTE"][:2], ("percentage", "-0.06"))

heading, rows = sheet(out + "/semicolon.fods")
by_name = {r["NAME"][2]: r for r in rows}
check("semicolons, German locale: columns", heading[:3], ["ENTRY", "STATUS", "NAME"])
check("semicolons, German locale: MÜLLER VALUE AS NUMBER", by_name["MÜLLER"]["VALUE AS NUMBER"][:2], ("float", "1.5"))
check("semicolons, German locale: JOSÉ CANSECO VALUE AS NUMBER", by_name["JOSÉ CANSECO"]["VALUE AS NUMBER"][:2],
      ("float", "1250"))

heading, rows = sheet(out + "/unguarded.fods")
by_name = {r["NAME"][2]: r for r in rows}
check("without the guard the cell is a formula", by_name["MÜLLER"]["NOTE"][3], "of:=HYPERLINK(\"http://x\")")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("every spreadsheet check passed")
EOF
