#!/usr/bin/env bash
# Times xmlcheck --noout and --stream on a generated document of about 100 MB
# (and the streaming mode also on one of 25 MB, to show its memory does not
# grow with the input) against the bare program, best of three runs each.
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

# best-of-three "seconds peak-KB" of a command
measure() {
  local best_s='' best_kb=''
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
    read -r s kb < "$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then best_s=$s; fi
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

report() {  # report LABEL "s kb" "s kb"
  read -r ts tkb <<< "$2"
  read -r bs bkb <<< "$3"
  awk -v l="$1" -v ts="$ts" -v bs="$bs" -v tkb="$tkb" -v bkb="$bkb" 'BEGIN {
    printf "%-26s xmlcheck %6.2f s %8d KB   bare %6.2f s %8d KB   time ratio %.3f\n", l, ts, tkb, bs, bkb, (bs > 0 ? ts / bs : 0) }'
}

generate "$work/big.xml" "$size_mb"
generate "$work/quarter.xml" $((size_mb / 4))
echo "document: $(du -m "$work/big.xml" | cut -f1) MB"
report "--noout ($size_mb MB)" "$(measure "$xmlcheck" --noout "$work/big.xml")" "$(measure "$bare" tree "$work/big.xml")"
report "--stream ($size_mb MB)" "$(measure "$xmlcheck" --stream "$work/big.xml")" "$(measure "$bare" stream "$work/big.xml")"
report "--stream ($((size_mb / 4)) MB)" "$(measure "$xmlcheck" --stream "$work/quarter.xml")" \
  "$(measure "$bare" stream "$work/quarter.xml")"
