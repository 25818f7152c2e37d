#!/usr/bin/env bash
# Times xmlcheck --noout and --stream on a generated document of about 100 MB
# (and the streaming mode also on one of 25 MB, to show its memory does not
# grow with the input) against the bare program.
#   run.sh XMLCHECK XML_BARE_PARSE [SIZE_MB]
set -euo pipefail
xmlcheck=$1
bare=$2
size_mb=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # generate FILE MEGABYTES
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
record = ('<record id="{0}" kind="k{1}"><name>item {0}</name><value>{2}</value>'
          '<note>text with &amp; an entity and <em>mixed</em> content</note></record>\n')
with open(path, 'w') as out:
    out.write('<?xml version="1.0"?>\n<records>\n')
    i, written, limit = 0, 0, megabytes * 1000 * 1000
    while written < limit:
        line = record.format(i, i % 7, i * 3.25)
        out.write(line)
        written += len(line)
        i += 1
    out.write('</records>\n')
PY
}

# One timed run: "CPU-seconds peak-KB". Processor time (user and system)
# rather than wall time, so other work on a shared machine skews it less.
timed() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" > /dev/null
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/time"
}

# compare LABEL FILE TOOL-ARGS... -- BARE-ARGS...: the two alternate over five
# rounds, so load from elsewhere on the machine hits both alike; the best
# time and the lowest peak of each are reported.
compare() {
  local label=$1 file=$2
  shift 2
  local tool=() bare=()
  while [ "$1" != -- ]; do tool+=("$1"); shift; done
  shift
  bare=("$@")
  local ts='' tkb='' bs='' bkb='' s kb
  for _ in 1 2 3 4 5; do
    read -r s kb <<< "$(timed "${tool[@]}" "$file")"
    ts=$(awk -v a="$s" -v b="$ts" 'BEGIN{print (b == "" || a < b) ? a : b}')
    tkb=$(( ${tkb:-$kb} < kb ? ${tkb:-$kb} : kb ))
    read -r s kb <<< "$(timed "${bare[@]}" "$file")"
    bs=$(awk -v a="$s" -v b="$bs" 'BEGIN{print (b == "" || a < b) ? a : b}')
    bkb=$(( ${bkb:-$kb} < kb ? ${bkb:-$kb} : kb ))
  done
  awk -v l="$label" -v ts="$ts" -v bs="$bs" -v tkb="$tkb" -v bkb="$bkb" 'BEGIN {
    printf "%-22s xmlcheck %6.2f s CPU %8d KB   bare %6.2f s CPU %8d KB   ratio %.3f\n", l, ts, tkb, bs, bkb, (bs > 0 ? ts / bs : 0) }'
}

generate "$work/big.xml" "$size_mb"
generate "$work/quarter.xml" $((size_mb / 4))
echo "document: $(du -m "$work/big.xml" | cut -f1) MB"
compare "--noout ($size_mb MB)" "$work/big.xml" "$xmlcheck" --noout -- "$bare" tree
compare "--stream ($size_mb MB)" "$work/big.xml" "$xmlcheck" --stream -- "$bare" stream
compare "--stream ($((size_mb / 4)) MB)" "$work/quarter.xml" "$xmlcheck" --stream -- "$bare" stream
