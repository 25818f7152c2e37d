# xmlcheck: a document checked against its DTD, queried with XPath, and
# compacted the way a bundle compiler runs it as a preprocessor.
[ -x "$bin/xmlcheck" ] || exit 0
cat > "$work/kit.xml" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE kit [
<!ELEMENT kit (tool+)>
<!ELEMENT tool (#PCDATA)>
<!ATTLIST tool kind CDATA #REQUIRED>
]>
<kit>
  <tool kind="checker">xmlcheck</tool>
  <tool kind="formatter">json-pretty</tool>
</kit>
XML
printf '\n$ xmlcheck --valid --noout kit.xml && echo valid\n'
"$bin/xmlcheck" --valid --noout "$work/kit.xml" && echo valid
printf '\n$ xmlcheck --xpath "//tool[@kind=\x27checker\x27]/text()" kit.xml\n'
"$bin/xmlcheck" --xpath "//tool[@kind='checker']/text()" "$work/kit.xml"
printf '\n$ xmlcheck --nonet --noblanks --output kit.min.xml kit.xml; cat kit.min.xml\n'
"$bin/xmlcheck" --nonet --noblanks --output "$work/kit.min.xml" "$work/kit.xml"
cat "$work/kit.min.xml"
